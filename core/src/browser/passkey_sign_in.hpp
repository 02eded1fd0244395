#pragma once
// The vault side of a passkey sign-in: the passkeys to offer, and the signature with the one the
// user picked, looked up again under the vault mutex. Nothing is written.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "passkey/assertion.hpp"
#include "passkey/stored_passkeys.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::browser {

// find_passkeys_for_rp less the entries withheld from the client.
std::vector<passkey::PasskeyCandidate> sign_in_candidates(const kdbxmill::Database& db, std::string_view relying_party,
                                                          std::span<const kdbxmill::SecretBytes> allowed,
                                                          std::string_view client);

// The assertion of the chosen entry's passkey; false when the entry no longer exists, lies in
// the recycle bin, is withheld from the client, holds no passkey of this relying party, or its
// key does not sign.
kdbxmill::Result<passkey::AssertionData, std::string> sign_with_entry(const kdbxmill::Database& db,
                                                                      std::string_view entry_id,
                                                                      std::string_view relying_party,
                                                                      std::span<const std::uint8_t, 32> client_data_hash,
                                                                      std::string_view client);

}  // namespace tarnwick::browser
