#pragma once
// The edit record the front-end sends for an entry, and its application to the model: a new
// entry in a group, or an existing one after its current state was archived in its history.
// These change the database in memory only; callers run them inside the change protocol, whose
// copy undoes an edit that failed half-way.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/types/database.hpp"
#include "system/clock.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/edit/expiry.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// A custom field to set. The value lives in secret storage whether or not it is to be stored
// protected.
struct FieldEdit {
    std::string name;
    kdbxmill::SecretText value;
    bool is_protected = false;
};

// Every part is optional: an absent one leaves the entry's part as it is; a present text is
// written as it is, also when empty.
struct EntryEdit {
    std::optional<std::string> title;
    std::optional<std::string> username;
    std::optional<kdbxmill::SecretText> password;
    std::optional<std::string> url;
    std::optional<std::string> notes;
    std::optional<kdbxmill::SecretText> otp;  // "" removes the field; see otp_field_value
    std::optional<std::vector<std::string>> tags;
    std::optional<std::vector<std::string>> extra_urls;
    std::optional<std::uint64_t> icon;  // a built-in icon number
    std::optional<Expiry> expiry;
    std::vector<FieldEdit> fields;
    std::vector<std::string> remove_fields;
};

// A new entry at the end of the group, stamped now, with the standard fields, then the edit.
// Answers the entry's id as lowercase hyphenated text; NotFound for a group that does not exist.
kdbxmill::Result<std::string, VaultError> add_entry(kdbxmill::Database& db, kdbxmill::GroupId group,
                                                    const EntryEdit& edit, const system::Clock& clock);

// The entry's current state put into its history (also for an edit that changes nothing), the
// edit applied and the last modification stamped now, whether the edit succeeded or not.
// NotFound, with nothing changed, for an entry that does not exist.
kdbxmill::Result<void, VaultError> edit_entry(kdbxmill::Database& db, kdbxmill::EntryId entry,
                                              const EntryEdit& edit, const system::Clock& clock);

// In this order: the one-time code prepared (refused before anything changes), the standard
// fields, the one-time code written, tags, extra URLs, icon, expiry (a bad time ends it here),
// removals, custom fields. No time, history or auto-type setting is touched.
kdbxmill::Result<void, VaultError> apply_entry_edit(const kdbxmill::EntryMut& entry, const EntryEdit& edit);

}  // namespace tarnwick::vault
