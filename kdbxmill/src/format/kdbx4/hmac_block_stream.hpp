#pragma once
// The HMAC block stream that carries a KDBX 4 file's encrypted payload: blocks of tag, u32
// length and data, each tag an HMAC-SHA-256 under the block's own key.

#include <cstdint>
#include <span>
#include <vector>

#include "format/kdbx4/errors.hpp"
#include "util/result.hpp"

namespace kdbxmill {

// The payload joined from all blocks. An empty block ends the stream; so does the end of the
// input right after a block.
Result<std::vector<std::uint8_t>, BlockStreamError> kdbx4_read_hmac_block_stream(
    std::span<const std::uint8_t> stream, std::span<const std::uint8_t, 64> hmac_base_key);
// The same blocks' data where they stand in the stream, each verified: a payload in one block (as
// writers of one block produce) then needs no copy.
Result<std::vector<std::span<const std::uint8_t>>, BlockStreamError> kdbx4_verified_hmac_blocks(
    std::span<const std::uint8_t> stream, std::span<const std::uint8_t, 64> hmac_base_key);

// The whole ciphertext as block 0 (when not empty), then the empty end block. (Only a
// ciphertext too long for a u32 length, which no reader limit admits, is cut into more blocks.)
std::vector<std::uint8_t> kdbx4_write_hmac_block_stream(std::span<const std::uint8_t> ciphertext,
                                                        std::span<const std::uint8_t, 64> hmac_base_key);
// One block of the given index appended: its tag, length and data.
void kdbx4_append_hmac_block(std::uint64_t index, std::span<const std::uint8_t> data,
                             std::span<const std::uint8_t, 64> base_key, std::vector<std::uint8_t>& out);
// The same appended to the destination, without a buffer of its own.
void kdbx4_append_hmac_block_stream(std::span<const std::uint8_t> ciphertext,
                                    std::span<const std::uint8_t, 64> hmac_base_key, std::vector<std::uint8_t>& out);

}  // namespace kdbxmill
