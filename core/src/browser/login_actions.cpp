// The logins of a page, the one-time code of an entry, and saving a login.
#include "browser/actions.hpp"
#include "browser/page_logins.hpp"
#include "browser/saved_logins.hpp"
#include "browser/vault_callback.hpp"

namespace tarnwick::browser {

// The association is checked before the message is looked at, so a client that fails it gets that
// error whatever else it sent.
ActionResult action_get_logins(ConnectionState& connection, BrowserHost& host, const RequestContext& request)
{
    const std::string_view client = TRY(check_association(connection, request.database_hash));
    const std::string_view url = text_member(request.message, "url");
    if (url.empty())
        return kdbxmill::fail(BrowserError::NoUrlProvided);
    // Only the exact text "true" turns this on; "True" or "1" count as false.
    const bool http_auth = text_member(request.message, "httpAuth") == "true";
    const auto logins = in_vault(host, [&](vault::OpenVault& vault) {
        return logins_for_url(vault, url, client, http_auth);
    });
    if (!logins)
        return kdbxmill::fail(BrowserError::DatabaseNotOpened);
    // Finding nothing is an error of its own, so a reply's count is at least 1.
    if (logins->empty())
        return kdbxmill::fail(BrowserError::NoLoginsFound);
    Json reply(Json::value_t::object);
    reply["count"] = Json(static_cast<std::uint64_t>(logins->size()));
    reply["entries"] = login_json(*logins);
    reply["hash"] = json_text(request.database_hash);
    // Echoes the "id" of the request message; the client that check_association returned is used
    // only for the lookup.
    reply["id"] = json_text(text_member(request.message, "id"));
    return reply;
}

ActionResult action_get_totp(ConnectionState& connection, BrowserHost& host, const RequestContext& request)
{
    const std::string_view client = TRY(check_association(connection, request.database_hash));
    // A malformed UUID is refused before the vault is entered.
    const std::optional<std::string> uuid = uuid_text(text_member(request.message, "uuid"));
    if (!uuid)
        return kdbxmill::fail(BrowserError::NoValidUuidProvided);
    const auto code = in_vault(host, [&](vault::OpenVault& vault) { return totp_for_client(vault, *uuid, client); });
    if (!code)
        return kdbxmill::fail(BrowserError::DatabaseNotOpened);
    // Only a database that is not open is an error at this point; the text from totp_for_client
    // goes into the reply as it is.
    return json_object_of("totp", json_text(code->view()));
}

ActionResult action_set_login(ConnectionState& connection, BrowserHost& host, const RequestContext& request)
{
    const std::string_view client = TRY(check_association(connection, request.database_hash));
    LoginToSave login{.url = text_member(request.message, "url"),
                      .login = text_member(request.message, "login"),
                      .password = text_member(request.message, "password"),
                      .group_uuid = std::nullopt,
                      .client = client};
    if (login.url.empty())
        return kdbxmill::fail(BrowserError::NoUrlProvided);
    // KeePass databases use {REF:...} to stand for a field of another entry, so a page that saved
    // one could later be filled with that entry's data. The search covers the whole text: "x{REF:"
    // is refused too.
    constexpr std::string_view reference = "{REF:";
    if (login.login.find(reference) != std::string_view::npos || login.password.find(reference) != std::string_view::npos)
        return kdbxmill::fail(BrowserError::ReferencesRefused);
    // An empty text counts as no group at all and leaves the field unset.
    if (const std::string_view group = text_member(request.message, "groupUuid"); !group.empty())
        login.group_uuid = group;
    std::optional<std::string> uuid;
    if (const std::string_view text = text_member(request.message, "uuid"); !text.empty()) {
        uuid = uuid_text(text);
        // A UUID that is given but malformed is an error; going on without it would call
        // save_login instead of updating the entry meant.
        if (!uuid)
            return kdbxmill::fail(BrowserError::NoValidUuidProvided);
    }
    const auto saved = in_vault(host, [&](vault::OpenVault& vault) {
        return uuid ? update_login_by_uuid(vault, *uuid, login) : save_login(vault, login);
    });
    if (!saved)
        return kdbxmill::fail(BrowserError::DatabaseNotOpened);
    // Two layers again: *saved is the outcome of the save, **saved the flag it carries. The host
    // is told only when the save succeeded with a true flag.
    if (*saved && **saved)
        host.vault_changed();
    Json reply(Json::value_t::object);
    // Both members are present as null, not left out.
    reply["count"] = Json();
    reply["entries"] = Json();
    // A failed save is still a normal reply, with the failure told in this member; on success the
    // same member reads "success".
    reply["error"] = json_text(*saved ? "success" : "error");
    reply["hash"] = json_text(request.database_hash);
    return reply;
}

}  // namespace tarnwick::browser
