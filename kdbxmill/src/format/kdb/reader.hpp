#pragma once
// Opening a KDB (version 1) file: header, key, AES-KDF, decryption and content hash, then the
// group and entry records as a tree under a new root "Root".

#include <cstdint>
#include <span>

#include "db/types/database.hpp"
#include "format/database_key.hpp"
#include "format/legacy_open_error.hpp"
#include "util/result.hpp"

namespace kdbxmill {

// The whole file (second signature 0xB54BFB65, which is not checked here). A wrong key shows as
// "Padding error" from the decryption, or as "Incorrect key" when the padding happens to fit.
Result<Database, LegacyOpenError> kdb_open(std::span<const std::uint8_t> file, const DatabaseKey& key);

}  // namespace kdbxmill
