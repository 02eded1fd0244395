#pragma once
// The records of an import's input: the items read from a 1Password export or handed over by a
// platform's credential exchange, each with its credentials, and the batch of vaults and
// collections the conversion takes. Secret values live in wiping buffers; the ids and the other
// secrets are emptied by wipe_handover_items before a staged batch is released.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/secret.hpp"

namespace tarnwick::imports {

struct ImportField {
    std::string name;
    kdbxmill::SecretText value;  // never empty
    bool is_protected = false;
};

// One credential of an item; the 1Password reader makes Login, Note and Custom, a hand-over any.
struct ImportCredential {
    struct Login {
        std::optional<std::string> username;
        std::optional<kdbxmill::SecretText> password;
    };
    struct Passkey {
        std::string relying_party;
        std::string username;
        kdbxmill::SecretBytes credential_id;
        kdbxmill::SecretBytes user_handle;
        kdbxmill::SecretBytes key;  // PKCS#8
        bool has_extensions = false;
    };
    struct Code {
        kdbxmill::SecretBytes secret;
        std::string algorithm;
        std::optional<std::string> issuer;
        std::optional<std::string> account;
        std::uint32_t period = 0;  // seconds
        std::uint32_t digits = 0;
    };
    struct SshKey {
        kdbxmill::SecretBytes key;  // PKCS#8 DER
        std::string key_type;
        std::optional<std::string> comment;
        std::optional<std::string> created;
        std::optional<std::string> expires;
        std::optional<std::string> source;
    };
    struct Note {
        kdbxmill::SecretText text;
    };
    struct GeneratedPassword {
        kdbxmill::SecretText password;
    };
    struct Custom {
        std::string kind;
        std::vector<ImportField> fields;
    };
    struct File {
        std::string name;
        kdbxmill::SecretBytes data;
    };
    // A credential type no conversion takes, by name.
    struct Unsupported {
        std::string kind;
    };

    // Declaration order is the order of the kinds.
    std::variant<Login, Passkey, Code, SshKey, Note, GeneratedPassword, Custom, File, Unsupported> value;

    template <class Kind>
    const Kind* get() const { return std::get_if<Kind>(&value); }
    template <class Kind>
    Kind* get() { return std::get_if<Kind>(&value); }
};

// The kind text an item takes from this credential ("login", "passkey", ...); none for Unsupported.
std::optional<std::string> credential_kind(const ImportCredential& credential);

struct ImportItem {
    std::string id;  // finds the item from its vault's collections; never stored
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<std::string> tags;
    std::optional<std::string> created;   // "%Y-%m-%dT%H:%M:%SZ", UTC
    std::optional<std::string> modified;
    bool favorite = false;
    std::vector<std::string> urls;
    std::vector<std::string> android_apps;
    std::vector<ImportCredential> credentials;
};

// One file of a 1Password item: the archive member it lies in is named after document_id.
struct ExportDocument {
    std::string document_id;
    std::string name;        // the attachment name
    std::uint64_t size = 0;  // as the export declares it
};

// A kept 1Password item: an active item with at least one file.
struct ExportItem {
    ImportItem item;
    std::vector<ExportDocument> documents;
};

struct ImportCollection {
    std::string id;
    std::string title;
    std::vector<std::string> item_ids;
    std::vector<ImportCollection> children;
};

struct ImportVault {
    std::string name;
    std::vector<ImportCollection> collections;
    std::vector<ImportItem> items;
};

struct ImportBatch {
    std::string source;
    std::vector<ImportVault> vaults;
};

// An independent copy, its secrets in new wiping buffers.
ImportItem clone_import_item(const ImportItem& item);

// Zeroes, over their whole capacity, and empties: the ids of items and collections and the
// collections' item ids, and every secret of every credential (a login's password, a passkey's
// credential id, user handle and key, a code's secret, an SSH key, a note, a generated password,
// every value of a custom credential, a file's data). Names, titles, tags, URLs, times and user
// names stay.
void wipe_handover_items(std::vector<ImportVault>& vaults);
// The same for one item.
void wipe_import_item(ImportItem& item);
// Every item wiped, then the list released with its own memory zeroed.
void drop_export_items(std::vector<ExportItem>& items);

}  // namespace tarnwick::imports
