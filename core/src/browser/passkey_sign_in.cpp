/*
 * Finds the passkeys a sign-in can offer and signs with the entry picked from them. The pick comes
 * back as a bare entry id, so sign_with_entry looks the entry up again and repeats the checks on
 * the database it is given. Both functions only read that database.
 */
#include "browser/passkey_sign_in.hpp"

#include "browser/browser_flags.hpp"
#include "util/uuid.hpp"

namespace tarnwick::browser {

std::vector<passkey::PasskeyCandidate> sign_in_candidates(const kdbxmill::Database& db, std::string_view relying_party,
                                                          std::span<const kdbxmill::SecretBytes> allowed,
                                                          std::string_view client)
{
    std::vector<passkey::PasskeyCandidate> candidates = passkey::find_passkeys_for_rp(db, relying_party, allowed);
    std::erase_if(candidates,
                  [&](const passkey::PasskeyCandidate& candidate) { return entry_withheld(db, candidate.entry_id, client); });
    return candidates;
}

kdbxmill::Result<passkey::AssertionData, std::string> sign_with_entry(const kdbxmill::Database& db,
                                                                      std::string_view entry_id,
                                                                      std::string_view relying_party,
                                                                      std::span<const std::uint8_t, 32> client_data_hash,
                                                                      std::string_view client)
{
    // An id that is no UUID gives the same answer as an entry that is gone.
    const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(entry_id);
    const auto entry = uuid ? db.entry(kdbxmill::EntryId{*uuid}) : std::nullopt;
    // Judged by its state now: the entry may have been moved, hidden or changed during the question.
    if (!entry || passkey::in_recycle_bin(db, **entry) || entry_withheld(db, entry_id, client))
        return kdbxmill::fail(std::string("the entry can no longer be used"));
    std::optional<vault::StoredPasskey> passkey = passkey::read_passkey(**entry);
    // Compared again because the entry is found by id alone: its passkey may since have been
    // replaced by one for another relying party.
    if (!passkey || passkey->relying_party != relying_party)
        return kdbxmill::fail(std::string("the entry holds no passkey of the site"));
    // Signing needs the whole passkey, so it must come before the return, which moves the user
    // handle and the credential id out of it.
    passkey::SignedAssertion signed_assertion = TRY(passkey::sign_assertion(*passkey, client_data_hash));
    return passkey::AssertionData{std::move(passkey->user_handle), std::move(passkey->credential_id),
                                  signed_assertion.authenticator_data, std::move(signed_assertion.signature)};
}

}  // namespace tarnwick::browser
