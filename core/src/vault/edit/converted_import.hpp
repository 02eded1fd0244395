#pragma once
// What an import's conversion makes of a batch of outside credentials, for the import's merge to
// write: the import's own group with its sub-groups, the entries to add, and what was refused.
// Field values, attachment bytes and private keys are secrets, wiped when the record is dropped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/secret.hpp"
#include "util/timestamp.hpp"
#include "vault/edit/entry_edit.hpp"
#include "vault/edit/passkey_fields.hpp"

namespace tarnwick::vault {

// Where a group or an entry goes: the import's own group, or the group made from the element of
// ConvertedImport::groups at this index (for a group, always an earlier one).
struct ImportParent {
    struct Top {};
    struct Sub {
        std::size_t index;
    };
    std::variant<Top, Sub> value;
};

struct ImportGroup {
    ImportParent parent;
    std::string name;
};

struct ImportAttachment {
    std::string name;
    kdbxmill::SecretBytes data;
};

struct ConvertedEntry {
    ImportParent parent;
    EntryEdit edit;
    std::string title;  // reported back for the entry
    std::string kind;
    std::vector<ImportAttachment> attachments;
    std::optional<StoredPasskey> passkey;
    std::optional<kdbxmill::Timestamp> created;
    std::optional<kdbxmill::Timestamp> modified;
};

// A credential the conversion refused: the title of its entry, its kind text and why.
struct ImportRefused {
    std::string title;
    std::string kind;
    std::string reason;

    friend bool operator==(const ImportRefused&, const ImportRefused&) = default;
};

struct ConvertedImport {
    std::string group_title;
    std::vector<ImportGroup> groups;
    std::vector<ConvertedEntry> entries;
    std::vector<ImportRefused> refused;
    std::vector<std::string> dropped;  // the kind texts of credentials no conversion takes
    std::uint32_t passkeys_held = 0;   // passkeys the database holds already
    std::uint32_t passkeys_with_extensions = 0;
};

}  // namespace tarnwick::vault
