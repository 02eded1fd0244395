#pragma once
// The fixed 124-byte header of a KDB (version 1) file.

#include <array>
#include <cstdint>
#include <span>

#include "format/database_errors.hpp"
#include "util/result.hpp"

namespace kdbxmill {

// Holds no secret: seeds, IV and content hash are public in the file.
struct KdbHeader {
    static constexpr std::size_t length = 124;  // the encrypted content starts here

    std::uint32_t flags;    // 0x2: AES-256, 0x8: Twofish
    std::uint32_t version;
    std::array<std::uint8_t, 16> master_seed;
    std::array<std::uint8_t, 16> encryption_iv;
    std::uint32_t group_count;
    std::uint32_t entry_count;
    std::array<std::uint8_t, 32> content_hash;  // SHA-256 of the decrypted content
    std::array<std::uint8_t, 32> transform_seed;
    std::uint32_t transform_rounds;
};

// Reads the header from the start of the whole file without looking at the signatures; a file
// shorter than the header is an end-of-file error.
Result<KdbHeader, DatabaseOpenError> kdb_parse_header(std::span<const std::uint8_t> file);

}  // namespace kdbxmill
