#pragma once
// malloc-style allocation for C libraries that keep plaintext in their own memory (zlib's window,
// expat's buffers, Argon2's blocks): every block is wiped over its whole size before it is freed,
// and realloc never grows in place.

#include <cstddef>

namespace kdbxmill {

void* wiping_malloc(std::size_t size);
void* wiping_realloc(void* block, std::size_t size);
void wiping_free(void* block);

}  // namespace kdbxmill
