#pragma once
// The logins a paired browser may see for a page, and the one-time code of one entry for it:
// the page's matches (page_matching.hpp) less the entries hidden from or restricted away from
// the client and those the HTTP-authentication flags rule out for this request.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/protocol_json.hpp"
#include "util/secret.hpp"
#include "vault/open/open_vault.hpp"

namespace tarnwick::browser {

struct PageLogin {
    std::string uuid;   // 32 lower-case hex digits
    std::string name;   // the title
    std::string login;  // "" without a user name
    kdbxmill::SecretText password;  // "" without a "Password" field
    std::string group;  // the parent group's name
    std::optional<kdbxmill::SecretText> totp;
    bool expired = false;
    std::optional<bool> skip_auto_submit;
};

// In the order of logins_for_page; read-only.
std::vector<PageLogin> logins_for_url(const vault::OpenVault& vault, std::string_view url, std::string_view client,
                                      bool http_auth);

// One protocol object per login, in the same order.
Json login_json(const std::vector<PageLogin>& logins);

// The entry's current code for the client; "" when the entry is withheld from it, unknown, or
// has no usable code.
kdbxmill::SecretText totp_for_client(const vault::OpenVault& vault, std::string_view entry_uuid,
                                     std::string_view client);

}  // namespace tarnwick::browser
