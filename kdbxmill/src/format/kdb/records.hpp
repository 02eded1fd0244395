#pragma once
// The group and entry records of a KDB file's decrypted content, rebuilt into the model's tree.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "db/types/database.hpp"
#include "util/byte_cursor.hpp"
#include "format/database_errors.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

using KdbCursor = ByteCursor<DatabaseOpenError>;
// KDB group ID -> the group built for it.
using KdbGroupMap = std::unordered_map<std::uint32_t, GroupId>;

// The deepest group level read. With the root above level 0, the tree is then no deeper than the
// 126 nested groups a KDBX document may hold, so nothing else ever meets a deeper one.
inline constexpr std::uint16_t kdb_deepest_group_level = 124;

// Text from UTF-8 with broken sequences replaced by U+FFFD, trailing NUL characters removed.
std::string kdb_string(std::span<const std::uint8_t> bytes);
// The same into a secret buffer, for passwords.
SecretText kdb_secret_string(std::span<const std::uint8_t> bytes);

// Reads `count` group records and builds each group under the parent its level names, with a
// new random id and the times of a new group. The map starts with ID 0 naming the root; an ID
// seen again names the newer group. The cursor is left after the last group record.
Result<KdbGroupMap, DatabaseOpenError> kdb_read_groups(Database& db, std::uint32_t count, KdbCursor& cursor);

// Reads `count` entry records and builds each entry in its group with its fields and
// attachments.
Result<void, DatabaseOpenError> kdb_read_entries(Database& db, const KdbGroupMap& groups, std::uint32_t count,
                                                 KdbCursor& cursor);

}  // namespace kdbxmill
