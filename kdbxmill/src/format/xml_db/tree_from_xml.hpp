#pragma once
// The read group tree into the model: every group and entry created under the document's own
// ids, in document order, with the model's defaults wherever the document is silent. Protected
// values are decrypted on the way, strictly in document order: a group's children one after the
// other, each child group's subtree whole, and in each entry its values and its history's as they
// stand in the document (its own values first, as writers normally place them).

#include "db/types/database.hpp"
#include "format/crypto/cipher.hpp"
#include "format/xml_db/group.hpp"
#include "format/xml_db/xml_value_error.hpp"

namespace kdbxmill::xml_db {

// The database under construction, the pools (held apart from it until the tree is read) that
// references are looked up in, and the stream the conversion decrypts with.
struct TreeContext {
    Database& db;
    const AttachmentPool& attachments;
    const CustomIconPool& icons;
    Cipher& inner_cipher;
};

// Fills the group (already created under the record's id) and creates everything below it.
Result<void, XmlValueError> group_from_xml(GroupElement&& read, GroupMut group, const TreeContext& context);
// The group's own fields alone, for a group whose children went into the model as they were read.
void group_fields_from_xml(GroupElement& read, kdbxmill::Group& group, const TreeContext& context);
// Fills one version of an entry, and for a current version its history.
Result<void, XmlValueError> entry_from_xml(EntryElement&& read, EntryMut version, const TreeContext& context);

// The attachments of the inner header as the pool's first ids 0, 1, 2, …, moved rather than copied.
AttachmentPool pool_of(std::vector<AttachmentData>&& inner_binaries);
// Once the tree is in place, each pooled item learns which versions and groups use it.
void register_pool_users(Database& db);

// The tags of a `Tags` text: cut at every tab, comma and semicolon, each piece trimmed of white
// space; empty pieces stay as empty tags.
std::vector<std::string> tags_from_xml(const std::optional<std::string>& text);

}  // namespace kdbxmill::xml_db
