#include "format/crypto/argon2/block_function.hpp"

namespace kdbxmill::argon2 {

namespace {

bool has_avx2()
{
    // Detected once per process; racing first calls all compute the same answer.
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}

}  // namespace

BlockFunction block_function(BlockPath path)
{
    switch (path) {
    case BlockPath::Portable:
        return fill_block_portable;
    case BlockPath::Sse2:
        return fill_block_sse2;  // part of every x86-64 processor
    case BlockPath::Avx2:
        return has_avx2() ? fill_block_avx2 : nullptr;
    }
    return nullptr;
}

BlockFunction fastest_block_function()
{
    return has_avx2() ? fill_block_avx2 : fill_block_sse2;
}

}  // namespace kdbxmill::argon2
