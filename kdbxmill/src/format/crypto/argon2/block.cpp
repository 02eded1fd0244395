/*
 * Converts Argon2 blocks to and from little-endian bytes by shifting, so the bytes come out alike
 * whatever the machine's byte order, and wipes blocks.
 */
#include "format/crypto/argon2/block.hpp"

#include "util/secret.hpp"

namespace kdbxmill::argon2 {

void load_block(Block& block, std::span<const std::uint8_t, block_bytes> bytes)
{
    for (std::size_t i = 0; i < block_words; ++i) {
        std::uint64_t word = 0;
        // Byte b fills bits 8b to 8b + 7: 01 02 and six zeros load as 0x0201.
        for (std::size_t b = 0; b < 8; ++b)
            word |= std::uint64_t{bytes[8 * i + b]} << (8 * b);
        block.words[i] = word;
    }
}

void store_block(const Block& block, std::span<std::uint8_t, block_bytes> bytes)
{
    for (std::size_t i = 0; i < block_words; ++i) {
        for (std::size_t b = 0; b < 8; ++b)
            bytes[8 * i + b] = static_cast<std::uint8_t>(block.words[i] >> (8 * b));
    }
}

void wipe_block(Block& block)
{
    secure_wipe(block.words, sizeof block.words);
}

}  // namespace kdbxmill::argon2
