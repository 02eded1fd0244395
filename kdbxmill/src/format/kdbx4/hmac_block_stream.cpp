/*
 * Writes and checks a stream of blocks, each a 32-byte tag, a 4-byte little-endian length and the
 * data. A block's index is not stored: writer and reader both count from 0 and feed it into the
 * block's key and its HMAC, so a block moved, dropped or repeated before another no longer
 * verifies. An empty block, tagged like the rest, closes what the writer produces.
 */
#include "format/kdbx4/hmac_block_stream.hpp"

#include <algorithm>
#include <array>

#include "util/byte_cursor.hpp"
#include "format/kdbx4/key_schedule.hpp"

namespace kdbxmill {

// Five bytes of data add 32 + 4 + 5 = 41 bytes to `out`. The data must fit a u32 length, as the
// cast would cut a larger size, and must not lie in `out`, whose growth may move it.
void kdbx4_append_hmac_block(std::uint64_t index, std::span<const std::uint8_t> data,
                             std::span<const std::uint8_t, 64> base_key, std::vector<std::uint8_t>& out)
{
    const auto length = le_bytes<std::uint32_t>(static_cast<std::uint32_t>(data.size()));
    const SecretKey64 key = kdbx4_block_key(index, base_key);
    const auto tag = hmac_sha256_slices(key.span(), {le_bytes<std::uint64_t>(index), length, data});
    out.insert(out.end(), tag.begin(), tag.end());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), data.begin(), data.end());
}

// The spans returned point into `stream`, which must outlive them. A single bad block fails the
// whole call, so no partial list gets out.
Result<std::vector<std::span<const std::uint8_t>>, BlockStreamError> kdbx4_verified_hmac_blocks(
    std::span<const std::uint8_t> stream, std::span<const std::uint8_t, 64> hmac_base_key)
{
    using Kind = BlockStreamError::Kind;
    ByteCursor<BlockStreamError> cursor(stream, BlockStreamError{Kind::UnexpectedEof});
    std::vector<std::span<const std::uint8_t>> blocks;
    for (std::uint64_t index = 0; !cursor.at_end(); ++index) {
        const auto tag = TRY(cursor.take(32));
        const auto length = TRY(cursor.take(4));
        const auto data = TRY(cursor.take(load_le<std::uint32_t>(length)));
        const SecretKey64 key = kdbx4_block_key(index, hmac_base_key);
        // Checked before the test for emptiness, so the end block needs a valid tag too. The
        // length is under the tag as well, though it had to be used to find the data.
        if (!hmac_sha256_verify({le_bytes<std::uint64_t>(index), length, data}, key.span(), tag))
            return fail(BlockStreamError{Kind::BlockHashMismatch, index});
        // Bytes after the end block are not looked at.
        if (data.empty())
            break;
        blocks.push_back(data);
    }
    return blocks;
}

Result<std::vector<std::uint8_t>, BlockStreamError> kdbx4_read_hmac_block_stream(
    std::span<const std::uint8_t> stream, std::span<const std::uint8_t, 64> hmac_base_key)
{
    // Every block is verified before the first byte is copied.
    const auto blocks = TRY(kdbx4_verified_hmac_blocks(stream, hmac_base_key));
    std::vector<std::uint8_t> payload;
    payload.reserve(stream.size());  // bounded by the input, never by a length field
    for (const auto block : blocks)
        payload.insert(payload.end(), block.begin(), block.end());
    return payload;
}

std::vector<std::uint8_t> kdbx4_write_hmac_block_stream(std::span<const std::uint8_t> ciphertext,
                                                        std::span<const std::uint8_t, 64> hmac_base_key)
{
    std::vector<std::uint8_t> out;
    kdbx4_append_hmac_block_stream(ciphertext, hmac_base_key, out);
    return out;
}

void kdbx4_append_hmac_block_stream(std::span<const std::uint8_t> ciphertext,
                                    std::span<const std::uint8_t, 64> hmac_base_key, std::vector<std::uint8_t>& out)
{
    // Room for the heads of two blocks, one of data and the end block: 100 bytes of ciphertext
    // take 100 + 72 = 172.
    out.reserve(out.size() + ciphertext.size() + 2 * 36);
    // One data block holds everything its u32 length can describe: every payload the reader
    // accepts fits in one. Beyond that the data continues in further blocks rather than behind
    // a length that wrapped around.
    constexpr std::size_t largest_block = 0xFFFFFFFF;
    std::uint64_t index = 0;
    // An empty ciphertext skips the loop, and the end block then has index 0. With 0x100000004
    // bytes, block 0 takes 0xFFFFFFFF, block 1 the last 5, and the end block is number 2.
    for (std::size_t at = 0; at < ciphertext.size(); at += largest_block)
        kdbx4_append_hmac_block(index++, ciphertext.subspan(at, std::min(largest_block, ciphertext.size() - at)), hmac_base_key, out);
    kdbx4_append_hmac_block(index, {}, hmac_base_key, out);
}

}  // namespace kdbxmill
