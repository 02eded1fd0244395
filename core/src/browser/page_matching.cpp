#include "browser/page_matching.hpp"

#include <algorithm>

#include "browser/address_index.hpp"
#include "browser/entry_walk.hpp"
#include "browser/registrable_domain.hpp"
#include "text/unicode/lowercase.hpp"

namespace tarnwick::browser {
namespace {

// The page's address with its registrable domain, looked up once, when a pair first needs it.
class PageSide {
public:
    explicit PageSide(const PageAddress& page) : address(page) {}

    const std::optional<std::string>& registrable()
    {
        if (!std::exchange(domain_known_, true))
            domain_ = registrable_domain(address.host);
        return domain_;
    }

    const PageAddress& address;

private:
    std::optional<std::string> domain_;
    bool domain_known_ = false;
};

// `entry_domain()` gives the entry address's registrable domain; it is asked only for hosts
// that differ.
// An http entry never serves an https page, and two explicit ports must agree.
bool may_serve(const PageAddress& page, const PageAddress& entry)
{
    return (!entry.is_http || page.is_http) && (!page.port || !entry.port || *page.port == *entry.port);
}

template <class EntryDomain>
std::optional<std::uint8_t> pair_level(PageSide& page, const PageAddress& entry, EntryDomain&& entry_domain)
{
    if (!may_serve(page.address, entry))
        return std::nullopt;
    if (page.address.host == entry.host)
        return 0;
    const std::optional<std::string>& page_domain = page.registrable();
    if (!page_domain)
        return std::nullopt;
    const std::optional<std::string>& domain = entry_domain();
    if (domain && *domain == *page_domain)
        return 1;
    return std::nullopt;
}

// The lowest level over the entry's addresses; `level_of(address)` rates one.
template <class Address, class LevelOf>
std::optional<std::uint8_t> best_level(std::span<const Address> addresses, LevelOf&& level_of)
{
    std::optional<std::uint8_t> best;
    for (const Address& address : addresses) {
        const std::optional<std::uint8_t> level = level_of(address);
        if (level && (!best || *level < *best))
            best = level;
        if (best == 0)
            break;
    }
    return best;
}

std::optional<std::uint8_t> walked_level(PageSide& page, std::span<const PageAddress> entry)
{
    return best_level(entry, [&](const PageAddress& address) {
        std::optional<std::string> domain;
        return pair_level(page, address, [&]() -> const std::optional<std::string>& {
            return domain = registrable_domain(address.host);
        });
    });
}

// A test on an address's text that tells most addresses of other sites apart without reading
// them as URLs. Whatever matches the page has a host ending in the page's registrable domain (or
// equal to its host when it has none, or when only the same host counts); an ASCII text without
// percent escapes, tabs or line breaks has its host as it is written, but for the case, so it
// must hold that text somewhere. IP addresses are written in too many forms ("0x7f.1" is
// 127.0.0.1): they are always read.
class AddressFilter {
public:
    enum class Reach { RegistrableDomain, SameHost };

    AddressFilter(PageSide& page, Reach reach)
    {
        if (is_ip_address(page.address.host))
            return;
        key_ = reach == Reach::SameHost ? page.address.host : page.registrable().value_or(page.address.host);
    }

    bool may_match(std::string_view text) const
    {
        if (key_.empty())
            return true;
        for (const char c : text)
            if (static_cast<unsigned char>(c) >= 0x80 || c == '%' || c == '\t' || c == '\n' || c == '\r')
                return true;
        const auto same = [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        };
        return std::search(text.begin(), text.end(), key_.begin(), key_.end(), same) != text.end();
    }

private:
    std::string key_;  // empty: every text may match
};

PageMatch match_of(const kdbxmill::Database& db, kdbxmill::EntryId id, std::uint8_t level, kdbxmill::Timestamp now)
{
    return PageMatch{level, vault::entry_summary(kdbxmill::EntryRef(db, id), now)};
}

void sort_matches(std::vector<PageMatch>& matches)
{
    std::stable_sort(matches.begin(), matches.end(), [](const PageMatch& a, const PageMatch& b) {
        if (a.level != b.level)
            return a.level < b.level;
        return vault::compare_entry_summaries(a.summary, b.summary) < 0;
    });
}

}  // namespace

std::vector<PageAddress> entry_addresses(const kdbxmill::Entry& entry)
{
    std::vector<PageAddress> addresses;
    read_entry_addresses(vault::scan_fields(entry), [](std::string_view) { return true; }, addresses);
    return addresses;
}

std::optional<std::uint8_t> url_match_level(std::span<const PageAddress> page, std::span<const PageAddress> entry)
{
    std::optional<std::uint8_t> best;
    for (const PageAddress& address : page) {
        PageSide side(address);
        const std::optional<std::uint8_t> level = walked_level(side, entry);
        if (level && (!best || *level < *best))
            best = level;
    }
    return best;
}

std::vector<PageMatch> logins_for_page(const kdbxmill::Database& db, std::string_view page_url)
{
    std::vector<PageMatch> matches;
    const std::optional<PageAddress> page = page_address(page_url);
    if (!page)
        return matches;
    PageSide side(*page);
    const AddressFilter filter(side, AddressFilter::Reach::RegistrableDomain);
    const kdbxmill::Timestamp now = db.clock().now();
    std::vector<PageAddress> addresses;
    EntryWalk(db).each([&](const kdbxmill::Entry& entry, const vault::FieldScan& scan) {
        read_entry_addresses(scan, [&](std::string_view text) { return filter.may_match(text); }, addresses);
        if (const std::optional<std::uint8_t> level = walked_level(side, addresses))
            matches.push_back(match_of(db, entry.id, *level, now));
    });
    sort_matches(matches);
    return matches;
}

std::vector<PageMatch> logins_for_page(const vault::OpenVault& vault, std::string_view page_url)
{
    std::vector<PageMatch> matches;
    const std::optional<PageAddress> page = page_address(page_url);
    if (!page)
        return matches;
    const kdbxmill::Database& db = vault.database();
    const AddressIndex& index =
        vault.search_index().companion<AddressIndex>(db, [](const kdbxmill::Database& of) { return AddressIndex(of); });
    PageSide side(*page);
    const kdbxmill::Timestamp now = db.clock().now();
    for (const AddressIndex::Row& row : index.rows()) {
        const std::optional<std::uint8_t> level = best_level(index.addresses(row), [&](const EntryAddress& entry) {
            return pair_level(side, entry.address, [&]() -> const std::optional<std::string>& { return entry.domain; });
        });
        if (level)
            matches.push_back(match_of(db, row.id, *level, now));
    }
    sort_matches(matches);
    return matches;
}

std::vector<RelyingPartyLogin> logins_for_relying_party(const kdbxmill::Database& db, std::string_view relying_party,
                                                        std::string_view username)
{
    std::vector<RelyingPartyLogin> logins;
    std::string page_url = "https://";
    page_url += relying_party;
    const std::optional<PageAddress> page = page_address(page_url);
    if (!page)
        return logins;
    // Only the page's own host counts here, so the filter's key is that host, which most other
    // entries' texts lack even when they share its registrable domain.
    PageSide side(*page);
    const AddressFilter filter(side, AddressFilter::Reach::SameHost);
    const std::string wanted = unicode::to_lower(username);
    const kdbxmill::Timestamp now = db.clock().now();
    std::vector<PageMatch> matches;
    std::vector<PageAddress> addresses;
    EntryWalk(db).each([&](const kdbxmill::Entry& entry, const vault::FieldScan& scan) {
        read_entry_addresses(scan, [&](std::string_view text) { return filter.may_match(text); }, addresses);
        const bool same_host = std::ranges::any_of(addresses, [&](const PageAddress& address) {
            return may_serve(*page, address) && address.host == page->host;
        });
        if (!same_host)
            return;
        const std::string_view name = scan.username != nullptr ? scan.username->text() : std::string_view();
        if (unicode::to_lower(name) == wanted)
            matches.push_back(PageMatch{0, vault::entry_summary(entry, scan, now)});
    });
    sort_matches(matches);
    for (PageMatch& match : matches)
        logins.push_back(RelyingPartyLogin{std::move(match.summary.id), std::move(match.summary.title),
                                           match.summary.username.value_or(""), match.summary.has_passkey});
    return logins;
}

}  // namespace tarnwick::browser
