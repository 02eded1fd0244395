#pragma once
// KDBX 3.1 files put together field by field, encrypted the way KDBX 3.1 writers do, for tests
// of the reader that need files no real writer produces.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/database_config.hpp"
#include "format/keys/database_key.hpp"

namespace kdbxmill::testing {

struct Kdbx3Field {
    std::uint8_t id;
    std::vector<std::uint8_t> data;
};

struct Kdbx3FileRecipe {
    std::uint16_t minor = 1;
    OuterCipherConfig outer_cipher = OuterCipherConfig::AES256;
    CompressionConfig compression = CompressionConfig::GZip;
    InnerCipherConfig inner_cipher = InnerCipherConfig::Salsa20;
    std::uint64_t rounds = 16;
    std::string document = "<KeePassFile/>";
    std::size_t block_size = 1 << 20;  // the document's bytes are cut into blocks of this size
};

// Fixed seeds, IV, stream key and start bytes (IV sized for the cipher), in field order 2 to 10.
std::vector<Kdbx3Field> kdbx3_fields(const Kdbx3FileRecipe& recipe);
// Signatures, minor version, major version 3, the fields and the end field.
std::vector<std::uint8_t> kdbx3_header(const std::vector<Kdbx3Field>& fields, std::uint16_t minor = 1);
// Blocks numbered from 0 holding the data, then the end block.
std::vector<std::uint8_t> kdbx3_blocks(std::span<const std::uint8_t> data, std::size_t block_size);
// The start bytes of kdbx3_fields.
std::vector<std::uint8_t> kdbx3_start_bytes();
// The stream key of kdbx3_fields.
std::vector<std::uint8_t> kdbx3_stream_key();

// The header of the recipe's fields followed by the given decrypted payload, encrypted.
std::vector<std::uint8_t> seal_kdbx3(const Kdbx3FileRecipe& recipe, const DatabaseKey& key,
                                     std::span<const std::uint8_t> payload);
// A complete file: the document compressed as the recipe says, in blocks after the start bytes.
std::vector<std::uint8_t> write_kdbx3_file(const Kdbx3FileRecipe& recipe, const DatabaseKey& key);

}  // namespace kdbxmill::testing
