#pragma once
// A source of bytes handed to the library by its caller (in practice an open key file).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "util/io_error.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Reads up to out.size() bytes; 0 means the stream has ended.
    virtual Result<std::size_t, IoError> read(std::span<std::uint8_t> out) = 0;
};

// Reads from a file descriptor the caller opened; the descriptor stays the caller's.
class FdReader final : public ByteReader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) override;

private:
    int fd_;
};

// Everything the reader delivers, in 8192-byte reads, into a secret buffer. Interrupted reads are
// retried; on any other error the bytes read so far are wiped and the error is returned.
Result<SecretBytes, IoError> read_all_secret(ByteReader& reader);

}  // namespace kdbxmill
