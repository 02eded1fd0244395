#pragma once
// Logins the browser saves: a new entry for a page (unless the same login is stored already), or
// a new user name and password for a named entry of that page. Each change runs inside the
// change protocol: file lock, reload, copy, change, save, the copy put back on failure.

#include <optional>
#include <string>
#include <string_view>

#include "db/types/database.hpp"
#include "system/clock.hpp"
#include "util/result.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::browser {

struct LoginToSave {
    std::string_view url;
    std::string_view login;
    std::string_view password;  // a view of secret memory
    std::optional<std::string_view> group_uuid;  // as the extension sent it
    std::string_view client;    // the association id
};

// Whether the database was changed (and saved). Refusals: "{} is not a site" for a URL that is
// no http or https address with a host.
kdbxmill::Result<bool, vault::VaultError> save_login(vault::OpenVault& vault, const LoginToSave& login);

// The same on a database being changed: nothing when a level-0 match of the page with that user
// name, visible to the client, has that password; otherwise a new entry titled with the page's
// host in the group named (when it is usable for the client) or the root. The caller saves.
kdbxmill::Result<bool, vault::VaultError> apply_login(kdbxmill::Database& db, const LoginToSave& login,
                                                      const system::Clock& clock);

// With the entry's UUID (hyphenated lower case): a usable entry of the page gets the user name
// and password (its previous state into its history) unless it has them already; an entry that
// is not usable (unknown, in the recycle bin, hidden from the client) makes it a new login; a
// usable entry of another page is refused with "{} is not an entry of {}".
kdbxmill::Result<bool, vault::VaultError> update_login_by_uuid(vault::OpenVault& vault, std::string_view entry_uuid,
                                                               const LoginToSave& login);

// The URL a new login stores: the address's origin and its path unless that is "/", without
// query, fragment or credentials; none for a text that is no http or https address.
std::optional<std::string> new_entry_url(std::string_view url);

}  // namespace tarnwick::browser
