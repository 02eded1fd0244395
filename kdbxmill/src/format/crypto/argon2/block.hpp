#pragma once
// One Argon2 memory block: 1024 bytes seen as 128 64-bit words in the machine's order, aligned to
// a cache line so the vector paths load it whole. Bytes enter and leave blocks only through
// load_block/store_block, which read and write the little-endian form.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kdbxmill::argon2 {

constexpr std::size_t block_bytes = 1024;
constexpr std::size_t block_words = block_bytes / 8;

struct alignas(64) Block {
    std::uint64_t words[block_words];
};

void load_block(Block& block, std::span<const std::uint8_t, block_bytes> bytes);
void store_block(const Block& block, std::span<std::uint8_t, block_bytes> bytes);
// Overwrites the block with zeros in a way the compiler may not drop.
void wipe_block(Block& block);

}  // namespace kdbxmill::argon2
