#pragma once
// The KDBX 4 file signature and outer header, read and written.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "format/database_config.hpp"
#include "format/kdbx4/errors.hpp"
#include "format/variant_dictionary.hpp"
#include "util/result.hpp"

namespace kdbxmill {

// Holds no secret: seeds and IV are public in the file.
struct Kdbx4OuterHeader {
    OuterCipherConfig outer_cipher;
    CompressionConfig compression;
    std::vector<std::uint8_t> master_seed;
    std::vector<std::uint8_t> outer_iv;
    KdfConfig kdf;
    std::vector<std::uint8_t> kdf_seed;
    std::optional<VariantDictionary> public_custom_data;
    std::size_t header_length;  // L: the offset just after the end record
};

// Reads the records from offset 12 of the whole file (signatures and version are not looked at).
Result<Kdbx4OuterHeader, Kdbx4OuterHeaderError> kdbx4_parse_outer_header(std::span<const std::uint8_t> file);

// Both signatures, minor version 1, major version 4.
void write_file_signature(std::vector<std::uint8_t>& out);
// The records in a fixed order: cipher, compression, IV, master seed, KDF parameters, public
// custom data when present (an empty dictionary too), end.
void kdbx4_write_outer_header(OuterCipherConfig outer_cipher, CompressionConfig compression,
                              std::span<const std::uint8_t> outer_iv, std::span<const std::uint8_t> master_seed,
                              const KdfConfig& kdf, std::span<const std::uint8_t> kdf_seed,
                              const std::optional<VariantDictionary>& public_custom_data,
                              std::vector<std::uint8_t>& out);

}  // namespace kdbxmill
