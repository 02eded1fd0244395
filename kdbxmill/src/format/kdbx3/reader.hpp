#pragma once
// Opening a KDBX 3.1 file: outer header, AES-KDF, decryption and stream start bytes, hashed
// block stream, decompression, then the XML document with its binaries in Meta.

#include <cstdint>
#include <span>

#include "db/types/database.hpp"
#include "format/database_key.hpp"
#include "format/legacy_open_error.hpp"
#include "util/result.hpp"

namespace kdbxmill {

// The whole file (signatures and major version 3 are not checked here). A wrong key shows as
// "Padding error" from AES-256 or Twofish, or as "Incorrect key" when the start bytes differ
// (always with ChaCha20).
Result<Database, LegacyOpenError> kdbx3_open(std::span<const std::uint8_t> file, const DatabaseKey& key);

}  // namespace kdbxmill
