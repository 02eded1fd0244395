#pragma once
// The KDB (version 1) reading pipeline: header, key, AES-KDF, decryption and content hash, then
// the group and entry records as a tree under a new root "Root".

#include <cstdint>
#include <span>

#include "db/types/database.hpp"
#include "format/database_errors.hpp"

namespace kdbxmill {

// The whole file; its second signature file_signature::kdb has been recognised already. A wrong key shows
// as "Incorrect key": from the padding of the decryption, or from the content hash when the
// padding happens to fit.
Result<Database, DatabaseOpenError> kdb_parse_database(std::span<const std::uint8_t> file, const DatabaseKey& key,
                                                       const Clock& clock);

}  // namespace kdbxmill
