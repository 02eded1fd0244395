/*
 * Reads a descriptor through the ByteReader interface, and drains any such reader into one secret
 * buffer by way of a stack scratch area.
 */
#include "util/byte_reader.hpp"

#include <cerrno>
#include <unistd.h>

namespace kdbxmill {

Result<std::size_t, IoError> FdReader::read(std::span<std::uint8_t> out)
{
    const ssize_t n = ::read(fd_, out.data(), out.size());
    // Must come before the cast, which would turn -1 into a huge count.
    if (n < 0)
        return fail(IoError::from_errno(errno));
    return static_cast<std::size_t>(n);
}

Result<SecretBytes, IoError> read_all_secret(ByteReader& reader)
{
    SecretBytes buffer;
    std::uint8_t scratch[8192];
    // The scratch area holds secret bytes too; wipe it on every way out.
    struct ScratchWipe {
        std::uint8_t* data;
        ~ScratchWipe() { secure_wipe(data, 8192); }
    } wipe{scratch};

    for (;;) {
        auto got = reader.read(std::span(scratch));
        if (!got) {
            // Either sign of an interruption is enough, so a reader that sets just one is still
            // retried.
            if (got.error().interrupted || got.error().os_code == EINTR)
                continue;
            buffer.clear();
            return fail(std::move(got).error());
        }
        if (*got == 0)
            return buffer;
        buffer.extend(std::span<const std::uint8_t>(scratch, *got));
    }
}

}  // namespace kdbxmill
