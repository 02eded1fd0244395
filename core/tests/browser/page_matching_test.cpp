/*
 * Checks how saved addresses are matched to the page a browser shows. Both sides are parsed first,
 * then compared: level 0 is the same host, level 1 the same registrable domain, and no level means
 * no match, with scheme and port able to rule a pair out. The fixture runs whole databases through
 * logins_for_page, which either walks the entries or uses an open vault's index, and the two must
 * agree. Lookups for a relying party use the same parsing but accept exact hosts alone.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/page_matching.hpp"
#include "browser/registrable_domain.hpp"
#include "browser/saved_logins.hpp"
#include "support/browser_host_fixture.hpp"
#include "support/entry_fixture.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::browser {
namespace {

using testing::add_entry;

// None stands both for an address that cannot be parsed and for two that do not match; the table
// below does not need to tell them apart.
std::optional<int> level_of(std::string_view page, std::string_view entry)
{
    const std::optional<PageAddress> page_address_ = page_address(page);
    const std::optional<PageAddress> entry_address = page_address(entry);
    if (!page_address_ || !entry_address)
        return std::nullopt;
    // The function compares lists, because an entry may have several addresses; a span of length 1
    // passes a single one.
    const std::optional<std::uint8_t> level =
        url_match_level(std::span(&*page_address_, 1), std::span(&*entry_address, 1));
    // Widened to int so that a failure prints a number; an eight-bit value would be printed as a
    // character.
    return level ? std::optional<int>(*level) : std::nullopt;
}

TEST(PageMatching, AddressesMatchByHostOrRegistrableDomainWithTheSchemeAndPortRules)
{
    const struct {
        std::string_view page;
        std::string_view entry;
        std::optional<int> level;
    } cases[] = {
        {"https://login.example.co.uk/a", "login.example.co.uk", 0},  // no scheme reads as https
        {"https://example.co.uk/", "https://login.example.co.uk/", 1},
        {"https://login.example.co.uk/", "https://example.co.uk/", 1},
        {"https://example.co.uk/", "https://other.co.uk/", std::nullopt},
        {"https://login.example.co.uk/", "http://login.example.co.uk/", std::nullopt},  // http entry, https page
        {"http://login.example.co.uk/", "https://login.example.co.uk/", 0},
        {"https://login.example.co.uk:8443/", "https://login.example.co.uk:9000/", std::nullopt},
        {"https://login.example.co.uk:8443/", "https://login.example.co.uk/", 0},
        {"https://login.example.co.uk/", "https://login.example.co.uk:9000/", 0},
        {"https://login.example.co.uk:443/", "https://login.example.co.uk/", 0},
        {"https://login.example.co.uk:8443/", "https://www.example.co.uk:9000/", std::nullopt},
        {"https://Login.Example.CO.uk/", "https://login.example.co.uk/", 0},
        {"https://intranet/", "https://intranet/x", 0},
        {"https://intranet/", "https://intranet2/", std::nullopt},  // no registrable domain
        {"https://192.168.1.1/", "https://192.168.1.2/", std::nullopt},
        {"https://192.168.1.1/", "http://192.168.1.1:80/", std::nullopt},
        {"http://192.168.1.1/", "http://192.168.1.1:80/", 0},
        {"https://[::1]:8080/", "https://[0::1]:8080/", 0},
        {"https://a.github.io/", "https://b.github.io/", std::nullopt},  // the private section counts
        {"https://x.user.github.io/", "https://user.github.io/", 1},
        {"https://b\u00fccher.de/", "https://www.xn--bcher-kva.de/", 1},
        {"ftp://example.com/", "https://example.com/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(level_of(c.page, c.entry), c.level) << c.page << " / " << c.entry;
}

TEST(PageMatching, IpAddressesAndSingleLabelsHaveNoRegistrableDomain)
{
    EXPECT_EQ(registrable_domain("www.example.co.uk"), "example.co.uk");
    // A public suffix by itself: nobody registers co.uk, so there is no domain to match on. Were
    // it accepted, example.co.uk and other.co.uk would match.
    EXPECT_EQ(registrable_domain("co.uk"), std::nullopt);
    EXPECT_EQ(registrable_domain("localhost"), std::nullopt);
    EXPECT_EQ(registrable_domain("192.168.1.1"), std::nullopt);  // libpsl would answer "1.1"
    EXPECT_EQ(registrable_domain("[2001:db8::1]"), std::nullopt);
    EXPECT_TRUE(is_ip_address("10.0.0.1"));
    // Three numeric labels do not make an address when the last one is a word.
    EXPECT_FALSE(is_ip_address("10.0.0.example"));
}

class PageWalk : public ::testing::Test {
protected:
    kdbxmill::Database db = testing::empty_database();

    // The user name field is left out when none is given, so walk() shows "-" for it.
    kdbxmill::EntryMut entry(std::string_view title, std::string_view url, std::string_view user = {},
                             std::optional<kdbxmill::GroupId> group = std::nullopt)
    {
        kdbxmill::EntryMut added = add_entry(db, group.value_or(db.root), {{"Title", title}, {"URL", url}});
        if (!user.empty())
            testing::set_fields(added, {{"UserName", user}});
        return added;
    }

    // Writes each match as level:title:user, so one comparison checks the level, the order and
    // which entry it was.
    std::vector<std::string> walk(std::string_view page)
    {
        std::vector<std::string> found;
        for (const PageMatch& match : logins_for_page(db, page))
            found.push_back(fmt::format("{}:{}:{}", match.level, match.summary.title,
                                        match.summary.username.value_or("-")));
        return found;
    }
};

TEST_F(PageWalk, ExactHostsComeFirstThenTitleOrderWithinALevel)
{
    // Added in an order that differs from the expected one. The level decides first, putting
    // "parent" last; then the title without regard to case, which makes the three banks equal;
    // then the user name, with a missing one before "a" and "b".
    entry("parent", "https://example.com/", "p");
    entry("bank", "https://login.example.com/", "b");
    entry("Bank", "https://login.example.com/", "a");
    entry("bank", "https://login.example.com/");
    entry("elsewhere", "https://example.org/");
    EXPECT_EQ(walk("https://login.example.com/signin"),
              (std::vector<std::string>{"0:bank:-", "0:Bank:a", "0:bank:b", "1:parent:p"}));
    // The host is that of three entries, but a page that is neither http nor https matches
    // nothing.
    EXPECT_EQ(walk("ftp://login.example.com/"), std::vector<std::string>{});
    EXPECT_EQ(walk(""), std::vector<std::string>{});
}

TEST_F(PageWalk, TheBestOfAnEntrysAddressesCountsAndTheEntryIsListedOnce)
{
    // Against the page, the four addresses give levels 1, 1, 0 and 0. The lowest counts, and the
    // entry appears once and not four times.
    const kdbxmill::EntryMut several = entry("several", "https://example.com/");
    testing::set_fields(several, {{"KP2A_URL", "https://www.example.com/"}, {"KP2A_URL_2", "https://login.example.com/"},
                                  {"KP2A_URL_3", "login.example.com"}});
    EXPECT_EQ(walk("https://login.example.com/"), std::vector<std::string>{"0:several:-"});
    EXPECT_EQ(entry_addresses(*several).size(), 3u);  // the last one is the third once read
}

TEST_F(PageWalk, AddressesWrittenInAnyFormOfThePagesHostMatch)
{
    entry("upper", "HTTPS://LOGIN.EXAMPLE.COM/");
    // %61 is the letter a, decoded before hosts are compared.
    entry("escaped", "https://login.ex%61mple.com/");
    // URL parsing drops tabs, so this is the page's host again.
    entry("tab", "https://login.exa\tmple.com/");
    // U+FF0E is the fullwidth full stop, which separates labels as a plain dot does.
    entry("fullwidth dots", "https://login\uff0eexample\uff0ecom/");
    // A different host under the same domain, so it matches at level 1 and is listed last.
    entry("unicode", "https://b\u00fccher.example.com/");
    entry("other", "https://login.example.org/");
    EXPECT_EQ(walk("https://login.example.com/"),
              (std::vector<std::string>{"0:escaped:-", "0:fullwidth dots:-", "0:tab:-", "0:upper:-", "1:unicode:-"}));
    // 0x7f is 127, and the last part fills the remaining three bytes: 127.0.0.1. The decimal form
    // below is the same address as one number, 127 * 16777216 + 1 = 2130706433.
    entry("octal", "http://0x7f.1/");
    entry("decimal", "http://2130706433/");
    EXPECT_EQ(walk("http://127.0.0.1/"), (std::vector<std::string>{"0:decimal:-", "0:octal:-"}));
}

TEST_F(PageWalk, TheRecycleBinNeverMatchesButHiddenEntriesDo)
{
    const kdbxmill::GroupId bin = vault::ensure_recycle_bin(db, system::system_clock());
    // A group inside the bin, to show that the whole subtree is left out and not just the bin's
    // direct entries.
    const kdbxmill::GroupId below = kdbxmill::GroupMut(db, bin).add_group().id();
    entry("binned", "https://example.com/", {}, bin);
    entry("deep", "https://example.com/", {}, below);
    const kdbxmill::EntryMut hidden = entry("hidden", "https://example.com/");
    // This lookup does not apply the hiding flag; logins_for_url is where such an entry is
    // dropped.
    hidden->custom_data["BrowserHideEntry"] = {kdbxmill::CustomDataValue::from_text("true"), std::nullopt};
    EXPECT_EQ(walk("https://example.com/"), std::vector<std::string>{"0:hidden:-"});
}

TEST_F(PageWalk, TheOpenVaultsIndexMatchesAsTheWalkDoesAndIsForgottenOnAChange)
{
    // The entries cover what an index key could get wrong: upper case, escapes, ports, both
    // schemes, a numeric address, a host without a domain, a second address field and the recycle
    // bin.
    entry("upper", "HTTPS://LOGIN.EXAMPLE.COM/");
    entry("escaped", "https://login.ex%61mple.com/");
    entry("parent", "https://example.com:8443/", "p");
    entry("http", "http://login.example.com/");
    entry("ip", "http://0x7f.1:8080/");
    entry("single", "https://intranet/");
    entry("other", "https://example.org/");
    const kdbxmill::EntryMut extra = entry("extra", "https://example.org/");
    testing::set_fields(extra, {{"KP2A_URL_1", "https://www.login.example.com/"}});
    const kdbxmill::GroupId bin = vault::ensure_recycle_bin(db, system::system_clock());
    entry("binned", "https://login.example.com/", {}, bin);
    const std::vector<std::string> pages = {"https://login.example.com/", "http://login.example.com:8443/",
                                            "http://127.0.0.1:8080/", "https://intranet/", "https://org.example.org/",
                                            "https://example.com/", "ftp://x/", "not a url at all"};
    // The walk's answers, taken first, are what the index is measured against. They include empty
    // ones, for a page of another scheme and for text that is no address.
    std::vector<std::vector<std::string>> walked;
    for (const std::string& page : pages)
        walked.push_back(walk(page));
    testing::BrowserVault vault(db.clone_deep());
    // Formats exactly as walk() does, or the lists could not be compared.
    const auto indexed = [&](const std::string& page) {
        std::vector<std::string> found;
        for (const PageMatch& match : logins_for_page(*vault.host.vault, page))
            found.push_back(fmt::format("{}:{}:{}", match.level, match.summary.title,
                                        match.summary.username.value_or("-")));
        return found;
    };
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(indexed(pages[i]), walked[i]) << pages[i];
    // Asked before the save, when the index has already been used: if it were kept after the
    // change, the same question below would still find nothing.
    EXPECT_EQ(indexed("https://new.example.net/"), std::vector<std::string>{});
    ASSERT_TRUE(save_login(vault.next(), LoginToSave{"https://new.example.net/", "n", "p", std::nullopt, "c"}));
    // The login was saved without a title of its own and is listed under the page's host.
    EXPECT_EQ(indexed("https://new.example.net/"), std::vector<std::string>{"0:new.example.net:n"});
}

TEST_F(PageWalk, ARelyingPartysLoginsAreItsExactHostsWithTheUserNameInAnyCase)
{
    entry("bank", "https://login.example.com/any/path", "alice");
    entry("parent", "https://example.com/", "Alice");
    entry("other", "https://login.example.com/", "bob");
    // Asked for "Alice", it finds "alice" and returns the name as stored. "parent" has the right
    // user but another host, and "bob" the right host but another user. On a page, "parent" would
    // still have matched at level 1.
    const std::vector<RelyingPartyLogin> logins = logins_for_relying_party(db, "login.example.com", "Alice");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].title, "bank");
    EXPECT_EQ(logins[0].username, "alice");
    EXPECT_FALSE(logins[0].has_passkey);
}

TEST_F(PageWalk, ARelyingPartysHostMatchesInAnyFormItIsWrittenIn)
{
    entry("upper", "HTTPS://LOGIN.EXAMPLE.COM/", "alice");
    entry("escaped", "https://login.ex%61mple.com/", "alice");
    entry("fullwidth dots", "https://login\uff0eexample\uff0ecom/", "alice");
    entry("bare", "login.example.com", "alice");
    entry("port", "https://login.example.com:443/", "alice");
    // A missing port matches any, by the same rule as for pages, so 8443 is accepted here.
    entry("other port", "https://login.example.com:8443/", "alice");  // the page names no port
    // Left out because the relying party's host is treated as an https page.
    entry("http", "http://login.example.com/", "alice");
    // A subdomain would be level 1, which is not enough here.
    entry("below", "https://www.login.example.com/", "alice");
    // The host's name stands in the path alone, so a plain text search would find it but comparing
    // parsed hosts does not.
    entry("inside a path", "https://example.org/login.example.com", "alice");
    const kdbxmill::EntryMut extra = entry("extra", "https://example.org/", "alice");
    // The entry's main address is elsewhere; the additional field is enough to match.
    testing::set_fields(extra, {{"KP2A_URL", "https://Login.Example.com/"}});
    std::vector<std::string> titles;
    for (const RelyingPartyLogin& login : logins_for_relying_party(db, "login.example.com", "alice"))
        titles.push_back(login.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"bare", "escaped", "extra", "fullwidth dots", "other port", "port", "upper"}));
}

}  // namespace
}  // namespace tarnwick::browser
