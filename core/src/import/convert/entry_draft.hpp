#pragma once
// One item's entry while its credentials are applied, and what the conversion of the whole batch
// gathers beside the entries: refusals, dropped kinds, the passkeys known so far.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "import/convert/import_names.hpp"
#include "import/import_item.hpp"
#include "vault/edit/converted_import.hpp"

namespace tarnwick::imports {

// A passkey by its relying party and credential id, compared byte for byte.
struct KnownPasskey {
    std::string relying_party;
    kdbxmill::SecretBytes credential_id;
    friend bool operator==(const KnownPasskey& a, const KnownPasskey& b)
    {
        return a.relying_party == b.relying_party && a.credential_id.view() == b.credential_id.view();
    }
};
struct KnownPasskeyHash {
    std::size_t operator()(const KnownPasskey& key) const noexcept
    {
        return std::hash<std::string_view>{}(key.relying_party) * 31 + std::hash<std::string_view>{}(key.credential_id.view());
    }
};
using KnownPasskeys = std::unordered_set<KnownPasskey, KnownPasskeyHash>;

struct ConversionState {
    KnownPasskeys known_passkeys;
    std::vector<vault::ImportRefused> refused;
    std::vector<std::string> dropped;
    std::uint32_t passkeys_held = 0;
    std::uint32_t passkeys_with_extensions = 0;
};

struct EntryDraft {
    vault::ConvertedEntry entry;
    std::vector<vault::ConvertedEntry> extra_passkeys;
    NameSet field_names;
    NameSet attachment_names;
    std::vector<std::string> tags;
    std::size_t logins = 0;
    std::size_t codes = 0;
    std::size_t ssh_keys = 0;

    const std::string& title() const { return entry.title; }
    // Through import_field_name, so that the name is unique and clear of the reserved ones.
    void add_field(std::string_view name, kdbxmill::SecretText value, bool is_protected);
    void add_plain_field(std::string_view name, std::string_view value);
    // Added unless the list holds an equal text already.
    void add_tag(std::string_view tag);
    void add_attachment(std::string name, kdbxmill::SecretBytes data);
    void refuse(ConversionState& state, std::string kind, std::string reason) const;
};

// The effects of the credentials that hold keys, which other parts of the program read and write.
void apply_passkey(EntryDraft& draft, const ImportCredential::Passkey& passkey, ConversionState& state);
void apply_ssh_key(EntryDraft& draft, const ImportCredential::SshKey& key, ConversionState& state);

}  // namespace tarnwick::imports
