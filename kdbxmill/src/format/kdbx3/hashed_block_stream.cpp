#include "format/kdbx3/hashed_block_stream.hpp"

#include <algorithm>
#include <cstring>

#include "util/byte_cursor.hpp"
#include "format/crypto/digest.hpp"

namespace kdbxmill {

namespace {

constexpr std::size_t stream_start = 32;

}  // namespace

Result<void, DatabaseOpenError> kdbx3_join_hashed_blocks(SecretBytes& payload)
{
    const auto eof = DatabaseOpenError::of(DatabaseOpenError::Kind::UnexpectedEof);
    // The cursor starts after the start bytes, so they must be there; anything short of a whole
    // end block after them fails in the loop.
    if (payload.size() < stream_start)
        return fail(eof);
    ByteCursor<DatabaseOpenError> cursor(payload.span(), eof, stream_start);
    // Each block's data moves to the front, over what was read already: it never reaches bytes
    // not yet read, since the data written so far is shorter than the blocks that held it.
    std::size_t joined = 0;
    for (std::uint64_t block = 0;; ++block) {
        TRY(cursor.take(4));  // the stored index
        const auto hash = TRY(cursor.take(32));
        const auto length = TRY(cursor.read<std::uint32_t>());
        if (length == 0) {
            payload.resize(joined);
            return {};
        }
        const auto bytes = TRY(cursor.take(length));
        const SecretKey32 actual = sha256_slices({bytes});
        if (!std::equal(hash.begin(), hash.end(), actual.span().begin()))
            return fail(DatabaseOpenError::format(Kdbx3Error{Kdbx3BlockHashMismatch{block}}));
        std::memmove(payload.data() + joined, bytes.data(), bytes.size());
        joined += bytes.size();
    }
}

Result<SecretBytes, DatabaseOpenError> kdbx3_read_hashed_block_stream(std::span<const std::uint8_t> payload)
{
    SecretBytes data(payload);
    TRY(kdbx3_join_hashed_blocks(data));
    return data;
}

}  // namespace kdbxmill
