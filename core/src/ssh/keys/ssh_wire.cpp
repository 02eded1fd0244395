/*
 * Reads SSH wire fields from a byte span. The reads all go through take, which checks the length
 * and moves the position; what string, text and positive_mpint return are views into the caller's
 * bytes, which must outlive them.
 */
#include "ssh/keys/ssh_wire.hpp"

#include "util/utf8.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;

Result<ByteView, KeyError> SshReader::take(std::size_t n)
{
    // Compared with what is left, because adding n to the position could overflow. A refused take
    // leaves the position unchanged.
    if (n > remaining())
        return fail(KeyError::of(KeyError::Kind::Length));
    const ByteView part = data_.subspan(at_, n);
    at_ += n;
    return part;
}

Result<std::uint8_t, KeyError> SshReader::u8()
{
    const ByteView byte = TRY(take(1));
    return byte[0];
}

Result<std::uint32_t, KeyError> SshReader::u32()
{
    const ByteView b = TRY(take(4));
    // Widened before shifting, since a byte would promote to signed int; 00 00 01 02 gives 258.
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}

Result<ByteView, KeyError> SshReader::string()
{
    const std::uint32_t length = TRY(u32());
    return take(length);
}

Result<std::string_view, KeyError> SshReader::text()
{
    const ByteView bytes = TRY(string());
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!kdbxmill::is_valid_utf8(text))
        return fail(KeyError::of(KeyError::Kind::CharacterEncoding));
    return text;
}

Result<ByteView, KeyError> SshReader::positive_mpint()
{
    const ByteView bytes = TRY(string());
    // A set top bit means negative: 80 is refused, 00 80 passes and yields 80.
    if (!bytes.empty() && (bytes[0] & 0x80) != 0)
        return fail(KeyError::of(KeyError::Kind::FormatEncoding));
    return strip_leading_zeros(bytes);
}

Result<void, KeyError> SshReader::finish() const
{
    if (remaining() != 0)
        return fail(KeyError::trailing(remaining()));
    return {};
}

// A zero of any length becomes an empty view.
ByteView strip_leading_zeros(ByteView magnitude)
{
    std::size_t zeros = 0;
    while (zeros < magnitude.size() && magnitude[zeros] == 0)
        ++zeros;
    return magnitude.subspan(zeros);
}

}  // namespace tarnwick::ssh
