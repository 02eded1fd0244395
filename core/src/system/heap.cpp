/*
 * Trims the allocator under glibc; elsewhere the call does nothing.
 */
#include "system/heap.hpp"

#include <malloc.h>

namespace tarnwick::system {

void return_free_heap()
{
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

}  // namespace tarnwick::system
