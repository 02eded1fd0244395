#pragma once
// The KDBX 3.1 reading pipeline: outer header, AES-KDF, decryption and stream start bytes,
// hashed block stream, decompression, then the XML document with its binaries in Meta.

#include <cstdint>
#include <span>

#include "db/types/database.hpp"
#include "format/database_errors.hpp"

namespace kdbxmill {

// The file's signatures and major version 3 have been recognised already; minor is kept in the
// config. A wrong key shows as "Incorrect key": from the padding of AES-256 or Twofish, or from the
// start bytes (always with ChaCha20).
Result<Database, DatabaseOpenError> kdbx3_parse_database(std::span<const std::uint8_t> file, std::uint16_t minor,
                                                         const DatabaseKey& key);

}  // namespace kdbxmill
