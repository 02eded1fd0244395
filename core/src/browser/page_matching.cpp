#include "browser/page_matching.hpp"

#include <algorithm>
#include <unordered_set>

#include "browser/registrable_domain.hpp"
#include "text/unicode/lowercase.hpp"
#include "vault/view/field_names.hpp"

namespace tarnwick::browser {
namespace {

// The page's addresses with their registrable domains, looked up once per page.
struct PageSide {
    explicit PageSide(const PageAddress& page) : address(page) {}

    const PageAddress& address;
    std::optional<std::string> domain;
    bool domain_known = false;

    const std::optional<std::string>& registrable()
    {
        if (!std::exchange(domain_known, true))
            domain = registrable_domain(address.host);
        return domain;
    }
};

std::optional<std::uint8_t> pair_level(PageSide& page, const PageAddress& entry)
{
    if (entry.is_http && !page.address.is_http)
        return std::nullopt;
    if (page.address.port && entry.port && *page.address.port != *entry.port)
        return std::nullopt;
    if (page.address.host == entry.host)
        return 0;
    const std::optional<std::string>& page_domain = page.registrable();
    if (!page_domain)
        return std::nullopt;
    const std::optional<std::string> entry_domain = registrable_domain(entry.host);
    if (entry_domain && *entry_domain == *page_domain)
        return 1;
    return std::nullopt;
}

std::optional<std::uint8_t> best_level(std::span<PageSide> page, std::span<const PageAddress> entry)
{
    std::optional<std::uint8_t> best;
    for (PageSide& side : page)
        for (const PageAddress& address : entry) {
            const std::optional<std::uint8_t> level = pair_level(side, address);
            if (level && (!best || *level < *best))
                best = level;
            if (best == 0)
                return best;
        }
    return best;
}

// The groups at or under the database's recycle bin, found once for a whole walk.
std::unordered_set<kdbxmill::GroupId> recycle_bin_groups(const kdbxmill::Database& db)
{
    std::unordered_set<kdbxmill::GroupId> inside;
    const auto bin = db.meta.recycle_bin_uuid;
    if (!bin || !db.groups.contains(*bin))
        return inside;
    std::vector<kdbxmill::GroupId> pending{*bin};
    while (!pending.empty()) {
        const kdbxmill::GroupId id = pending.back();
        pending.pop_back();
        if (!inside.insert(id).second)
            continue;
        if (const auto group = db.group(id))
            for (const kdbxmill::GroupId child : (*group)->groups)
                pending.push_back(child);
    }
    return inside;
}

void add_address(std::vector<PageAddress>& addresses, std::string_view text)
{
    std::optional<PageAddress> address = page_address(text);
    if (address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
        addresses.push_back(std::move(*address));
}

}  // namespace

std::vector<PageAddress> entry_addresses(const kdbxmill::Entry& entry)
{
    std::vector<PageAddress> addresses;
    if (const auto url = entry.get(kdbxmill::standard_field::url))
        add_address(addresses, *url);
    for (const std::string_view extra : vault::extra_url_views(entry))
        add_address(addresses, extra);
    return addresses;
}

std::optional<std::uint8_t> url_match_level(std::span<const PageAddress> page, std::span<const PageAddress> entry)
{
    std::vector<PageSide> sides;
    sides.reserve(page.size());
    for (const PageAddress& address : page)
        sides.emplace_back(address);
    return best_level(sides, entry);
}

std::vector<PageMatch> logins_for_page(const kdbxmill::Database& db, std::string_view page_url)
{
    std::vector<PageMatch> matches;
    const std::optional<PageAddress> page = page_address(page_url);
    if (!page)
        return matches;
    PageSide side(*page);
    const std::unordered_set<kdbxmill::GroupId> in_bin = recycle_bin_groups(db);
    const kdbxmill::Timestamp now = db.clock().now();
    for (const auto& [id, entry] : db.entries) {
        if (in_bin.contains(entry.parent))
            continue;
        const std::vector<PageAddress> addresses = entry_addresses(entry);
        if (const std::optional<std::uint8_t> level = best_level(std::span(&side, 1), addresses))
            matches.push_back(PageMatch{*level, vault::entry_summary(kdbxmill::EntryRef(db, id), now)});
    }
    std::stable_sort(matches.begin(), matches.end(), [](const PageMatch& a, const PageMatch& b) {
        if (a.level != b.level)
            return a.level < b.level;
        return vault::compare_entry_summaries(a.summary, b.summary) < 0;
    });
    return matches;
}

std::vector<RelyingPartyLogin> logins_for_relying_party(const kdbxmill::Database& db, std::string_view relying_party,
                                                        std::string_view username)
{
    std::vector<RelyingPartyLogin> logins;
    const std::string wanted = unicode::to_lower(username);
    std::string page = "https://";
    page += relying_party;
    for (PageMatch& match : logins_for_page(db, page)) {
        if (match.level != 0)
            continue;
        std::string name = match.summary.username.value_or("");
        if (unicode::to_lower(name) != wanted)
            continue;
        logins.push_back(RelyingPartyLogin{std::move(match.summary.id), std::move(match.summary.title),
                                           std::move(name), match.summary.has_passkey});
    }
    return logins;
}

}  // namespace tarnwick::browser
