#pragma once
// The vault side of a passkey registration: the check before the question (excluded
// credentials, the entries to offer) and the save after it, under the file lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser_error.hpp"
#include "passkey/new_passkey.hpp"
#include "passkey/stored_passkeys.hpp"
#include "util/random.hpp"
#include "util/result.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::browser {

struct RegistrationRequest {
    std::string relying_party;
    std::string username;
    kdbxmill::SecretBytes user_id;        // 1 to 64 bytes
    std::vector<std::int64_t> algorithms;  // the supported ones, in the page's order
    std::vector<kdbxmill::SecretBytes> excluded;
    std::string authenticator_attachment;  // "platform" or "cross-platform"
    std::string client_data_json;
    std::uint64_t timeout_ms = 0;
    bool cred_props = false;
};

// Where the user chose to keep the new passkey.
struct PasskeyTarget {
    std::optional<std::string> entry_id;    // an offered entry; none for a new entry
    std::optional<std::string> group_path;  // for a new entry
};

struct SavedPasskey {
    std::string entry_id;  // hyphenated lower case
    passkey::NewPasskey made;
};

// CredentialExcluded when a passkey stored for the relying party has an excluded id; otherwise
// the entries of the relying party with the request's user name, less those withheld from the
// client.
kdbxmill::Result<std::vector<passkey::PasskeyCandidate>, BrowserError> check_registration(
    const kdbxmill::Database& db, const RegistrationRequest& request, std::string_view client);

// Lock, reload, copy; the group path; the exclusion check again (PasskeyExists); the key; the
// passkey into the chosen entry when it can still be used (exists, outside the recycle bin, not
// withheld from the client), else into a new entry; the save. Any failure puts the copy back.
kdbxmill::Result<SavedPasskey, vault::VaultError> save_new_passkey(vault::OpenVault& vault,
                                                                   const RegistrationRequest& request,
                                                                   const PasskeyTarget& target, std::string_view client,
                                                                   kdbxmill::RandomSource& random);

}  // namespace tarnwick::browser
