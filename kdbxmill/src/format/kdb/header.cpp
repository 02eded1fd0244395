/*
 * Reads the fixed-size KDB header into a KdbHeader. One size check at the start covers all the
 * reads after it, which is why they are unwrapped with MUST; whether the values make sense is not
 * judged here.
 */
#include "format/kdb/header.hpp"

#include <algorithm>

#include "util/byte_cursor.hpp"

namespace kdbxmill {

namespace {

using KdbHeaderCursor = ByteCursor<DatabaseOpenError>;

template <std::size_t N>
std::array<std::uint8_t, N> read_array(KdbHeaderCursor& cursor)
{
    std::array<std::uint8_t, N> out{};
    const auto bytes = MUST(cursor.take(N));  // the whole header was checked to fit
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

}  // namespace

Result<KdbHeader, DatabaseOpenError> kdb_parse_header(std::span<const std::uint8_t> file)
{
    const auto eof = DatabaseOpenError::of(DatabaseOpenError::Kind::UnexpectedEof);
    if (file.size() < KdbHeader::length)
        return fail(eof);
    // Reading starts at offset 8, past the two signature words. The reads follow the file's
    // layout, so swapping two of different width would shift the values between them. Together
    // they take 116 bytes, so KdbHeader::length must be at least 124.
    KdbHeaderCursor cursor(file.first(KdbHeader::length), eof, 8);
    KdbHeader header{};
    header.flags = MUST(cursor.read<std::uint32_t>());
    header.version = MUST(cursor.read<std::uint32_t>());
    header.master_seed = read_array<16>(cursor);
    header.encryption_iv = read_array<16>(cursor);
    header.group_count = MUST(cursor.read<std::uint32_t>());
    header.entry_count = MUST(cursor.read<std::uint32_t>());
    header.content_hash = read_array<32>(cursor);
    header.transform_seed = read_array<32>(cursor);
    header.transform_rounds = MUST(cursor.read<std::uint32_t>());
    return header;
}

}  // namespace kdbxmill
