/*
 * Ends the process through abort, writing the message by length since a string_view may lack a
 * terminator.
 */
#include "util/panic.hpp"

#include <cstdio>
#include <cstdlib>

namespace kdbxmill {

void panic(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace kdbxmill
