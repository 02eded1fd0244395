#pragma once
// The model's group tree written as a save writes it, group by group and entry by entry, so that
// no record of the whole tree is ever built: each group's child groups with their whole subtrees
// first, then its entries; each entry's own protected values before those of its history.
// Protected values are encrypted as their entry is written, in document order.

#include <optional>
#include <unordered_map>

#include "db/types/database.hpp"
#include "format/crypto/cipher.hpp"
#include "format/xml_db/dump_error.hpp"
#include "format/xml_db/group.hpp"
#include "format/xml_db/xml_writer.hpp"

namespace kdbxmill::xml_db {

class EntryParts;

struct TreeWriteContext {
    Cipher& inner_cipher;
    // The written `Ref` of each attachment id, when the pool's ids are not already 0 to n-1.
    const std::unordered_map<AttachmentId, std::uint64_t>* renumbered = nullptr;
    // Where the groups' entries go to be written on other threads, if anywhere
    // (format/xml_db/entry_parts.hpp); the inner cipher is then not used.
    EntryParts* parts = nullptr;
};

// The root group and everything below it, as the `Group` of `Root`. Cryptography when the stream
// refuses a value; TooDeep for a tree deeper than a reader follows (found before the recursion
// goes deeper than the reader would). After a failure the writer holds a partial document.
Result<void, XmlDumpError> write_group_tree(XmlWriter& out, const Database& db, const TreeWriteContext& context);
// One entry (a current version with its history) as its record.
Result<EntryElement, CryptographyError> entry_to_xml(EntryRef entry, const TreeWriteContext& context);
// The same entry written as entry_record writes that record, byte for byte, but straight from the
// model, as the tree is written.
Result<void, CryptographyError> write_entry(XmlWriter& out, EntryRef entry, const TreeWriteContext& context);
// The same, with a text buffer reused from entry to entry.
Result<void, CryptographyError> write_entry(XmlWriter& out, const kdbxmill::Entry& entry, const TreeWriteContext& context,
                                            std::string& scratch);
// The bytes of inner keystream that writing the entry (a version with its history) spends: the
// lengths of its protected values.
std::uint64_t keystream_spent(const kdbxmill::Entry& entry);

}  // namespace kdbxmill::xml_db
