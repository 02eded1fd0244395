/*
 * Checks a registration request against the vault and, once a target is chosen, stores the new
 * passkey there. check_registration only reads the database and returns the entries to offer.
 * save_new_passkey runs on the database of a change session and repeats the exclusion and entry
 * checks there, because the earlier answers may no longer hold. An entry that cannot be used leads
 * to a new entry, not to an error.
 */
#include "browser/passkey_registration.hpp"

#include <algorithm>

#include "browser/browser_flags.hpp"
#include "browser/group_paths.hpp"
#include "browser/page_matching.hpp"
#include "vault/edit/entry_edit.hpp"
#include "vault/edit/passkey_fields.hpp"
#include "vault/edit/recycle_bin.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::browser {

namespace {

constexpr std::uint64_t passkey_entry_icon = 13;

// The relying party and the id must both match: an excluded id that is stored for another relying
// party does not count.
bool is_excluded(const kdbxmill::Database& db, const RegistrationRequest& request)
{
    if (request.excluded.empty())
        return false;
    return std::ranges::any_of(passkey::list_passkeys(db), [&](const passkey::PasskeyListing& stored) {
        return stored.relying_party == request.relying_party &&
               std::ranges::any_of(request.excluded, [&](const kdbxmill::SecretBytes& id) { return id == stored.credential_id; });
    });
}

// The chosen entry, when it may still take the passkey.
std::optional<kdbxmill::EntryId> usable_entry(const kdbxmill::Database& db, const std::optional<std::string>& entry_id,
                                              std::string_view client)
{
    if (!entry_id)
        return std::nullopt;
    // Text that does not parse as a UUID ends like an id without an entry: no usable entry, so
    // save_new_passkey falls back to a new one.
    const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(*entry_id);
    const auto entry = uuid ? db.entry(kdbxmill::EntryId{*uuid}) : std::nullopt;
    if (!entry || vault::at_or_under_recycle_bin(db, (*entry)->parent) || entry_withheld(db, *entry_id, client))
        return std::nullopt;
    return entry->id();
}

kdbxmill::Result<kdbxmill::EntryId, vault::VaultError> new_passkey_entry(kdbxmill::Database& db, kdbxmill::GroupId group,
                                                                          const RegistrationRequest& request,
                                                                          const system::Clock& clock)
{
    vault::EntryEdit edit;
    edit.title = request.relying_party + " (Passkey)";
    edit.username = request.username;
    edit.url = "https://" + request.relying_party;
    edit.icon = passkey_entry_icon;
    const std::string id = TRY(vault::add_entry(db, group, edit, clock));
    return kdbxmill::EntryId{*kdbxmill::Uuid::parse(id)};
}

}  // namespace

kdbxmill::Result<std::vector<passkey::PasskeyCandidate>, BrowserError> check_registration(
    const kdbxmill::Database& db, const RegistrationRequest& request, std::string_view client)
{
    if (is_excluded(db, request))
        return kdbxmill::fail(BrowserError::CredentialExcluded);
    std::vector<passkey::PasskeyCandidate> candidates;
    for (RelyingPartyLogin& login : logins_for_relying_party(db, request.relying_party, request.username)) {
        if (entry_withheld(db, login.entry_id, client))
            continue;
        // Moves the strings out of the login, so the withheld test on entry_id has to come before
        // it.
        candidates.push_back({std::move(login.entry_id), std::move(login.title), std::move(login.username),
                              login.has_passkey});
    }
    return candidates;
}

kdbxmill::Result<SavedPasskey, vault::VaultError> save_new_passkey(vault::OpenVault& vault,
                                                                   const RegistrationRequest& request,
                                                                   const PasskeyTarget& target, std::string_view client,
                                                                   kdbxmill::RandomSource& random)
{
    const system::Clock& clock = *vault.seams().clock;
    vault::ChangeSession session = TRY(vault::ChangeSession::begin(vault));
    kdbxmill::Database& db = session.database();
    std::optional<kdbxmill::GroupId> group;
    // The path is followed only when no entry was named. If an entry was named but proves
    // unusable, group stays empty and the new entry goes into the root group.
    if (!target.entry_id && target.group_path)
        group = TRY(ensure_group_path(db, *target.group_path)).id;
    // Checked on the session's database and before the key is made, so a refused request generates
    // no key.
    if (is_excluded(db, request))
        return kdbxmill::fail(vault::VaultError{vault::VaultError::PasskeyExists{}});
    passkey::NewPasskey made = TRY_WITH(
        passkey::new_passkey_key(request.relying_party, request.username, request.user_id.span(), request.algorithms,
                                 random),
        [](vault::PasskeyError error) { return vault::VaultError{vault::VaultError::Passkey{std::move(error)}}; });

    std::optional<kdbxmill::EntryId> entry = usable_entry(db, target.entry_id, client);
    if (entry) {
        // An earlier passkey of the entry survives only in its history.
        const kdbxmill::EntryEditGuard edited = kdbxmill::EntryMut(db, *entry).push_history();
        vault::write_passkey_fields(edited.as_mut(), made.passkey);
        // Only the existing entry is stamped here; for a new one add_entry is given the clock.
        edited->times.last_modification = kdbxmill::Times::now(clock);
    } else {
        entry = TRY(new_passkey_entry(db, group.value_or(db.root), request, clock));
        vault::write_passkey_fields(kdbxmill::EntryMut(db, *entry), made.passkey);
    }
    // A failed save returns here, so the caller gets no SavedPasskey, and thus nothing to build a
    // reply from, for a passkey that was not written.
    TRY(session.save());
    return SavedPasskey{entry->to_string(), std::move(made)};
}

}  // namespace tarnwick::browser
