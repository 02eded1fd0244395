/*
 * Turns a login sent by the browser into a new entry or a changed one. The public functions open a
 * change session, let an inner function work on the session's database, and save only when it
 * reports a change. An update whose entry cannot be used falls back to adding, so both paths meet
 * in apply_login, which first looks for the same login among the page's matches. The boolean
 * passed up through all of them means "changed", not "succeeded": a login already stored gives
 * false without an error.
 */
#include "browser/saved_logins.hpp"

#include <fmt/format.h>

#include "browser/browser_flags.hpp"
#include "browser/page_matching.hpp"
#include "text/url/web_address.hpp"
#include "vault/edit/entry_edit.hpp"
#include "vault/edit/recycle_bin.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::browser {
namespace {

vault::VaultError message(std::string text) { return vault::VaultError{vault::VaultError::Message{std::move(text)}}; }

// The group of a new login: the one named when it exists, lies outside the recycle bin and is
// neither hidden nor restricted to another client; else the root.
kdbxmill::GroupId group_for_new_login(const kdbxmill::Database& db, const LoginToSave& login)
{
    if (!login.group_uuid)
        return db.root;
    // An unreadable UUID is treated like an unknown group: the login goes to the root and is not
    // refused.
    const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(*login.group_uuid);
    if (!uuid)
        return db.root;
    const kdbxmill::GroupId id{*uuid};
    // Existence is tested first, so the recycle bin and flag lookups are made only for a group
    // that is there.
    if (!db.groups.contains(id) || vault::at_or_under_recycle_bin(db, id) ||
        group_flag(db, id, hide_entry_flag) == "true")
        return db.root;
    const std::optional<std::string_view> restricted = group_flag(db, id, restrict_key_flag);
    // An empty restriction counts as none. With a restriction to "A", client "A" gets this group
    // and client "B" the root.
    if (restricted && !restricted->empty() && *restricted != login.client)
        return db.root;
    return id;
}

// A level-0 match with that user name, visible to the client, holding that password. The
// passwords are compared as they are: a digest of each would be one more copy of a secret, and
// the entries compared are the client's to read anyway.
bool already_stored(const kdbxmill::Database& db, const std::vector<PageMatch>& matches, const LoginToSave& login)
{
    for (const PageMatch& match : matches) {
        if (match.level != 0 || match.summary.username != login.login)
            continue;
        // The match carries only a summary, so the entry is looked up again by its id to reach the
        // password. One that cannot be found or is hidden is skipped, and the search goes on.
        const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(match.summary.id);
        const auto entry = uuid ? db.entry(kdbxmill::EntryId{*uuid}) : std::nullopt;
        if (!entry || is_hidden_from_browser(db, **entry, entry->parent().id(), login.client))
            continue;
        const auto password = (*entry)->get(kdbxmill::standard_field::password);
        if (password && *password == login.password)
            return true;
    }
    return false;
}

kdbxmill::Result<bool, vault::VaultError> change_entry_login(kdbxmill::Database& db, kdbxmill::EntryId id,
                                                             const LoginToSave& login, const system::Clock& clock)
{
    const kdbxmill::EntryRef entry(db, id);
    // Both fields must be equal to count as unchanged. Returning false here spares a save and a
    // history state that would differ in nothing.
    if (entry->get(kdbxmill::standard_field::username) == login.login &&
        entry->get(kdbxmill::standard_field::password) == login.password)
        return false;
    vault::EntryEdit edit;
    edit.username = std::string(login.login);
    edit.password = kdbxmill::SecretText(login.password);
    TRY(vault::edit_entry(db, id, edit, clock));
    return true;
}

kdbxmill::Result<bool, vault::VaultError> update_in(kdbxmill::Database& db, std::string_view entry_uuid,
                                                    const LoginToSave& login, const system::Clock& clock)
{
    const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(entry_uuid);
    const auto entry = uuid ? db.entry(kdbxmill::EntryId{*uuid}) : std::nullopt;
    // The test for an entry stands first because the other two dereference it.
    const bool usable = entry && !vault::at_or_under_recycle_bin(db, (*entry)->parent) &&
                        !is_hidden_from_browser(db, **entry, (*entry)->parent, login.client);
    // The login is rebuilt with no group, so this fallback files the new entry under the root even
    // when the client named a group.
    if (!usable)
        return apply_login(db, LoginToSave{login.url, login.login, login.password, std::nullopt, login.client},
                           clock);
    const std::string id_text = entry->id().to_string();
    // The entry must be among the logins matched for the page; otherwise a client could overwrite
    // any visible entry just by naming its UUID. Matches of every level count here, unlike in the
    // search for a stored login.
    bool of_page = false;
    for (const PageMatch& match : logins_for_page(db, login.url))
        of_page = of_page || match.summary.id == id_text;
    if (!of_page)
        return kdbxmill::fail(message(fmt::format("{} is not an entry of {}", entry_uuid, login.url)));
    return change_entry_login(db, entry->id(), login, clock);
}

}  // namespace

std::optional<std::string> new_entry_url(std::string_view url)
{
    const std::optional<url::Url> address = url::url_host(url);
    if (!address)
        return std::nullopt;
    std::string stored = address->origin();
    if (const std::string path = address->pathname(); path != "/")
        stored += path;
    return stored;
}

kdbxmill::Result<bool, vault::VaultError> apply_login(kdbxmill::Database& db, const LoginToSave& login,
                                                      const system::Clock& clock)
{
    const std::optional<url::Url> address = url::url_host(login.url);
    if (!address || address->hostname().empty())
        return kdbxmill::fail(message(fmt::format("{} is not a site", login.url)));
    // The search covers all matches of the page, not just the named group, so a login stored
    // elsewhere also prevents a second entry.
    if (already_stored(db, logins_for_page(db, login.url), login))
        return false;
    vault::EntryEdit edit;
    edit.title = address->hostname();
    edit.username = std::string(login.login);
    edit.password = kdbxmill::SecretText(login.password);
    edit.url = new_entry_url(login.url).value_or(std::string(login.url));
    TRY(vault::add_entry(db, group_for_new_login(db, login), edit, clock));
    return true;
}

kdbxmill::Result<bool, vault::VaultError> save_login(vault::OpenVault& vault, const LoginToSave& login)
{
    vault::ChangeSession session = TRY(vault::ChangeSession::begin(vault));
    // A refusal leaves through TRY before the save, so the session ends without writing.
    const bool changed = TRY(apply_login(session.database(), login, *vault.seams().clock));
    if (changed)
        TRY(session.save());
    return changed;
}

kdbxmill::Result<bool, vault::VaultError> update_login_by_uuid(vault::OpenVault& vault, std::string_view entry_uuid,
                                                               const LoginToSave& login)
{
    vault::ChangeSession session = TRY(vault::ChangeSession::begin(vault));
    const bool changed = TRY(update_in(session.database(), entry_uuid, login, *vault.seams().clock));
    // False also covers the fallback that found the login already stored, so nothing is written
    // for it.
    if (changed)
        TRY(session.save());
    return changed;
}

}  // namespace tarnwick::browser
