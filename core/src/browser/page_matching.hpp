#pragma once
// Which entries belong to a web page: an entry matches at level 0 when one of its addresses (its
// "URL" field and its "KP2A_URL" fields) has the page's host, at level 1 when it has the page's
// registrable domain. An http entry never serves an https page, and two explicit ports must
// agree. Entries in the recycle bin never match; nothing else is filtered here (hiding from
// browsers is the logins' business). Read-only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browser/page_address.hpp"
#include "db/types/database.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/view/entry_summary.hpp"

namespace tarnwick::browser {

struct PageMatch {
    std::uint8_t level = 0;  // 0: the same host; 1: the same registrable domain
    vault::EntrySummary summary;
};

// The matches sorted stably by level, then in the title order of the entry lists; equal ones in
// the database's entry order. An unreadable page URL matches nothing. The open vault's entries
// are matched through the address index it keeps for them (address_index.hpp), built on the
// first request after an open, a change or a reload; a database being changed is walked afresh.
std::vector<PageMatch> logins_for_page(const vault::OpenVault& vault, std::string_view page_url);
std::vector<PageMatch> logins_for_page(const kdbxmill::Database& db, std::string_view page_url);

// The level of the best pair of a page address and an entry address, or none.
std::optional<std::uint8_t> url_match_level(std::span<const PageAddress> page, std::span<const PageAddress> entry);

// The entry's addresses in the order of its URL list, each once.
std::vector<PageAddress> entry_addresses(const kdbxmill::Entry& entry);

struct RelyingPartyLogin {
    std::string entry_id;  // hyphenated lower case
    std::string title;
    std::string username;  // "" when the entry has none
    bool has_passkey = false;
};

// The level-0 matches of "https://" + the relying party's id whose user name equals the given
// one after both are lowercased, in the order of logins_for_page.
std::vector<RelyingPartyLogin> logins_for_relying_party(const kdbxmill::Database& db, std::string_view relying_party,
                                                        std::string_view username);

}  // namespace tarnwick::browser
