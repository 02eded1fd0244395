#pragma once
// The model's group tree as the records a save writes: each group's child groups with their whole
// subtrees first, then its entries; each entry's own protected values before those of its
// history. Protected values are encrypted as their record is built.

#include <optional>
#include <unordered_map>

#include "db/types/database.hpp"
#include "format/crypto/cipher.hpp"
#include "format/database_errors.hpp"
#include "format/xml_db/group.hpp"

namespace kdbxmill::xml_db {

struct TreeWriteContext {
    Cipher& inner_cipher;
    // The written `Ref` of each attachment id, when the pool's ids are not already 0 to n-1.
    const std::unordered_map<AttachmentId, std::uint64_t>* renumbered = nullptr;
};

// Cryptography when the stream refuses a value; TooDeep for a tree deeper than a reader follows.
Result<Group, DatabaseSaveError> group_to_xml(const Database& db, GroupId id, const TreeWriteContext& context);
Result<Entry, CryptographyError> entry_to_xml(EntryRef entry, const TreeWriteContext& context);

}  // namespace kdbxmill::xml_db
