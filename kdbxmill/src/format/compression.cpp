/*
 * Implements the pass-through compression, whose two directions both return a new secret buffer,
 * and maps a configuration to its strategy object.
 */
#include "format/compression.hpp"

#include "util/panic.hpp"

namespace kdbxmill {

Result<SecretBytes, IoError> NoCompression::compress(std::span<const std::uint8_t> data)
{
    return SecretBytes(data);
}

Result<SecretBytes, IoError> NoCompression::decompress(std::span<const std::uint8_t> data)
{
    return SecretBytes(data);
}

std::unique_ptr<Compression> compression_from_config(CompressionConfig config)
{
    switch (config) {
    case CompressionConfig::None:
        return std::make_unique<NoCompression>();
    case CompressionConfig::GZip:
        return std::make_unique<GZipCompression>();
    }
    // A value that neither case names stops here instead of yielding a null pointer.
    panic("unknown compression");
}

}  // namespace kdbxmill
