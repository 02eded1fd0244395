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

// The deepest group level read. KeePassFile, Root and the root group stand above level 0, so the
// group at level L is the document's record L + 4, and an entry in it reaches record L + 9 with a
// history version's String and its Value: every tree read here can be saved (and opened again),
// also once its entries have a history, and nothing else ever meets a deeper tree.
inline constexpr std::uint16_t kdb_deepest_group_level = xml_db::record_depth_limit - 9;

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
