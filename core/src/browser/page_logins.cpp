/*
 * Turns the page matches of an open vault into the logins one client receives, and those into
 * protocol JSON. Each match passes through login_of, which drops it or fills a PageLogin;
 * login_json then writes the survivors in unchanged order. The single-entry code request makes its
 * own withholding check before it shares the code computation with the list.
 */
#include "browser/page_logins.hpp"

#include <algorithm>

#include "browser/browser_flags.hpp"
#include "browser/page_matching.hpp"
#include "vault/otp/entry_totp.hpp"

namespace tarnwick::browser {
namespace {

// The 36-character form with four hyphens becomes the 32 characters that the protocol object
// carries as "uuid".
std::string without_hyphens(std::string id)
{
    std::erase(id, '-');
    return id;
}

std::optional<kdbxmill::SecretText> current_code(const vault::OpenVault& vault, const std::string& entry_id)
{
    auto code = vault::entry_totp(vault.database(), entry_id, *vault.seams().clock);
    if (!code)
        return std::nullopt;
    kdbxmill::SecretText text(code->code);
    // The generated code is a second copy of the secret, so it is overwritten once SecretText
    // holds its own.
    kdbxmill::secure_wipe(code->code.data(), code->code.size());
    return text;
}

// Consumes the summary: the title is moved out, while the id stays intact because the code lookup
// further down still needs it.
std::optional<PageLogin> login_of(const vault::OpenVault& vault, vault::EntrySummary& summary,
                                  std::string_view client, bool http_auth)
{
    const kdbxmill::Database& db = vault.database();
    const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(summary.id);
    const auto entry = uuid ? db.entry(kdbxmill::EntryId{*uuid}) : std::nullopt;
    if (!entry)
        return std::nullopt;
    const kdbxmill::GroupRef parent = entry->parent();
    if (is_hidden_from_browser(db, **entry, parent.id(), client))
        return std::nullopt;
    // One flag is tested per request: an HTTP-authentication request drops entries marked as not
    // for it, any other request drops those marked as only for it.
    if (flag_is_true(**entry, db, parent.id(), http_auth ? not_http_auth_flag : only_http_auth_flag))
        return std::nullopt;
    PageLogin login;
    login.uuid = without_hyphens(summary.id);
    login.name = std::move(summary.title);
    login.login = summary.username.value_or("");
    login.password = kdbxmill::SecretText((*entry)->get(kdbxmill::standard_field::password).value_or(""));
    login.group = parent->name;
    login.totp = current_code(vault, summary.id);
    login.expired = summary.expired;
    // The group's flag wins; the entry's own custom data is read only when the group gives none.
    std::optional<std::string_view> skip = group_flag(db, parent.id(), skip_auto_submit_flag);
    if (!skip)
        skip = custom_data_text((*entry)->custom_data, skip_auto_submit_flag);
    // Text other than exactly "true" counts as false, and no text leaves the member unset, which
    // login_json keeps apart from false.
    if (skip)
        login.skip_auto_submit = *skip == "true";
    return login;
}

Json text_of(bool value) { return json_text(value ? "true" : "false"); }

}  // namespace

std::vector<PageLogin> logins_for_url(const vault::OpenVault& vault, std::string_view url, std::string_view client,
                                      bool http_auth)
{
    std::vector<PageLogin> logins;
    for (PageMatch& match : logins_for_page(vault, url))
        if (std::optional<PageLogin> login = login_of(vault, match.summary, client, http_auth))
            logins.push_back(std::move(*login));
    return logins;
}

Json login_json(const std::vector<PageLogin>& logins)
{
    // Created as an array explicitly, so no logins give [] and not null.
    Json list(Json::value_t::array);
    for (const PageLogin& login : logins) {
        Json object(Json::value_t::object);
        object["login"] = json_text(login.login);
        object["password"] = json_text(login.password.view());
        object["name"] = json_text(login.name);
        object["uuid"] = json_text(login.uuid);
        object["group"] = json_text(login.group);
        if (login.totp)
            object["totp"] = json_text(login.totp->view());
        // Sent only when true, whereas a skipAutoSubmit of false is still sent, as the string
        // "false".
        if (login.expired)
            object["expired"] = text_of(true);
        if (login.skip_auto_submit)
            object["skipAutoSubmit"] = text_of(*login.skip_auto_submit);
        list.push_back(std::move(object));
    }
    return list;
}

kdbxmill::SecretText totp_for_client(const vault::OpenVault& vault, std::string_view entry_uuid,
                                     std::string_view client)
{
    // Must come before the code is computed, since current_code knows nothing of the client.
    if (entry_withheld(vault.database(), entry_uuid, client))
        return kdbxmill::SecretText();
    return current_code(vault, std::string(entry_uuid)).value_or(kdbxmill::SecretText());
}

}  // namespace tarnwick::browser
