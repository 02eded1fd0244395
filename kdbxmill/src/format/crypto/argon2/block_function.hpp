#pragma once
// The compression function G of Argon2 over 1 KiB blocks, in three builds of the same
// arithmetic: portable C++, SSE2 and AVX2. The vector builds carry their instruction sets as
// function attributes, so the library itself stays baseline x86-64 and the processor is asked at
// run time which build it can run. All three give identical blocks.

#include <cstdint>

#include "format/crypto/argon2/block.hpp"
#include "format/crypto/argon2/reference.hpp"

namespace kdbxmill::argon2 {

// next = G(previous, reference), or next ^= G(previous, reference) when `xor_into` is set. The
// permuted state passes through `scratch`, which the caller wipes when it is done with it.
// `next` may not alias either input. With `upcoming`, the rule of the block after this one under
// data-dependent addressing, its reference is prefetched as soon as next's first word is final.
using BlockFunction = void (*)(const Block& previous, const Block& reference, Block& next, bool xor_into,
                               Block& scratch, const ReferenceRule* upcoming);

enum class BlockPath : std::uint8_t { Portable, Sse2, Avx2 };

// The build for that path, or null when this processor lacks its instructions.
BlockFunction block_function(BlockPath path);
// The fastest build this processor runs.
BlockFunction fastest_block_function();

void fill_block_portable(const Block& previous, const Block& reference, Block& next, bool xor_into, Block& scratch,
                        const ReferenceRule* upcoming);
void fill_block_sse2(const Block& previous, const Block& reference, Block& next, bool xor_into, Block& scratch,
                        const ReferenceRule* upcoming);
void fill_block_avx2(const Block& previous, const Block& reference, Block& next, bool xor_into, Block& scratch,
                        const ReferenceRule* upcoming);

}  // namespace kdbxmill::argon2
