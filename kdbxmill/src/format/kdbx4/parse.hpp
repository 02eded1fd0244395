#pragma once
// The KDBX 4 reading pipeline, from the whole file to the Database.

#include <cstdint>
#include <span>

#include "db/types/database.hpp"
#include "format/database_errors.hpp"

namespace kdbxmill {

// The file's signatures and version have been recognised already; minor is kept in the config.
Result<Database, DatabaseOpenError> kdbx4_parse_database(std::span<const std::uint8_t> file, std::uint16_t minor,
                                                         const DatabaseKey& key);

}  // namespace kdbxmill
