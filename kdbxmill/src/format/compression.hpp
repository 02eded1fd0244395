#pragma once
// Payload compression: none, or one gzip member. Results are secret buffers, since both
// directions carry plaintext.

#include <cstdint>
#include <memory>
#include <span>

#include "format/database_config.hpp"
#include "util/byte_reader.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

class Compression {
public:
    virtual ~Compression() = default;
    virtual Result<SecretBytes, IoError> compress(std::span<const std::uint8_t> data) = 0;
    virtual Result<SecretBytes, IoError> decompress(std::span<const std::uint8_t> data) = 0;
};

// Copies in both directions, without a size limit: the input already lies in memory.
class NoCompression final : public Compression {
public:
    Result<SecretBytes, IoError> compress(std::span<const std::uint8_t> data) override;
    Result<SecretBytes, IoError> decompress(std::span<const std::uint8_t> data) override;
};

class GZipCompression final : public Compression {
public:
    // Never more than this many bytes come out of decompress.
    static constexpr std::size_t max_inflated_size = std::size_t{1} << 30;

    // One member with a fixed header and DEFLATE level 6: the same input always gives the same
    // bytes.
    Result<SecretBytes, IoError> compress(std::span<const std::uint8_t> data) override;
    // Reads the first member only; bytes after it are ignored.
    Result<SecretBytes, IoError> decompress(std::span<const std::uint8_t> data) override;
};

std::unique_ptr<Compression> compression_from_config(CompressionConfig config);

}  // namespace kdbxmill
