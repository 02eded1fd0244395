#pragma once
// The outer header of a KDBX 3.1 file: u16-length fields from offset 12 to the end field.

#include <cstdint>
#include <span>
#include <vector>

#include "format/database_config.hpp"
#include "format/kdbx3/errors.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

// Seeds, IV and start bytes are kept as the file has them, whatever their length: the key
// derivation and the ciphers judge them.
struct Kdbx3OuterHeader {
    OuterCipherConfig outer_cipher;
    CompressionConfig compression;
    std::vector<std::uint8_t> master_seed;
    std::vector<std::uint8_t> transform_seed;
    std::uint64_t transform_rounds;  // as stored: the reading refuses more than a file may ask for
    std::vector<std::uint8_t> encryption_iv;
    SecretBytes protected_stream_key;
    std::vector<std::uint8_t> stream_start_bytes;
    InnerCipherConfig inner_cipher;
    std::size_t header_length;  // L: the offset just after the end field; the payload starts there
};

// Reads the fields of the whole file from offset 12 (signatures and version are not looked at).
// A field given twice counts with its later value.
Result<Kdbx3OuterHeader, Kdbx3OuterHeaderError> kdbx3_parse_outer_header(std::span<const std::uint8_t> file);

}  // namespace kdbxmill
