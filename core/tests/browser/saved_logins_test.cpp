/*
 * Checks how a login sent by the browser becomes an entry, or a new password in an existing one.
 * Each test passes a login to save_login or update_login_by_uuid and then mostly reads the file
 * again through reopened(), so that the saved state counts and not the one in memory. A result has
 * three outcomes to tell apart: true for a change, false for a login that is already there, and an
 * error for a refused one. Databases with special groups or entries are prepared first and then
 * moved into the BrowserVault, after which only their ids are used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "browser/browser_flags.hpp"
#include "browser/saved_logins.hpp"
#include "support/browser_host_fixture.hpp"
#include "support/entry_fixture.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::browser {
namespace {

using testing::BrowserVault;

// The client id is fixed to "work", which the group test below relies on for its restriction
// flags. The strings are passed on as views, so a temporary argument must live until the save has
// run; it does when both calls stand in one expression.
LoginToSave login_of(std::string_view url, std::string_view login, std::string_view password,
                     std::optional<std::string_view> group = std::nullopt)
{
    return LoginToSave{url, login, password, group, "work"};
}

// The entries of the saved file: "title user password url" each, in title order.
std::vector<std::string> rows(const kdbxmill::Database& db)
{
    std::vector<std::string> found;
    // The group's name is added at the end of each row, and a missing field shows as "-".
    for (const auto& [id, entry] : db.entries)
        found.push_back(fmt::format("{} {} {} {} in {}", entry.get("Title").value_or("-"),
                                    entry.get("UserName").value_or("-"), entry.get("Password").value_or("-"),
                                    entry.get("URL").value_or("-"), db.groups.at(entry.parent).name));
    // The map's order depends on the entry ids, so the rows are sorted as whole texts; entries
    // with the same title then follow by user and password.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(SavedLogins, TheSameLoginIsStoredOnce)
{
    BrowserVault vault;
    // The title is the host in lower case, and the stored URL loses its query and fragment.
    EXPECT_EQ(save_login(vault.next(), login_of("https://Login.Example.com/signin?next=1#top", "ann", "pw")),
              true);
    // Only the path and the letter case of the host differ from the first login, so this counts as
    // the same one: the answer is false and no row is added.
    EXPECT_EQ(save_login(vault.next(), login_of("https://login.example.com/other", "ann", "pw")), false);
    EXPECT_EQ(rows(vault.reopened()),
              std::vector<std::string>{"login.example.com ann pw https://login.example.com/signin in Root"});
    // A new password, another user, a sub-domain: each a new entry beside the first.
    EXPECT_EQ(save_login(vault.next(), login_of("https://login.example.com/", "ann", "new")), true);
    // Host, user and password together decide whether a login is known; a difference in one of
    // them is enough for a new entry.
    EXPECT_EQ(save_login(vault.next(), login_of("https://login.example.com/", "bob", "pw")), true);
    EXPECT_EQ(save_login(vault.next(), login_of("https://www.login.example.com/", "ann", "pw")), true);
    EXPECT_EQ(rows(vault.reopened()), (std::vector<std::string>{
                                          "login.example.com ann new https://login.example.com in Root",
                                          "login.example.com ann pw https://login.example.com/signin in Root",
                                          "login.example.com bob pw https://login.example.com in Root",
                                          "www.login.example.com ann pw https://www.login.example.com in Root",
                                      }));
}

TEST(SavedLogins, TheStoredUrlIsTheOriginAndPath)
{
    const struct {
        std::string_view url;
        // Without a value the URL is refused.
        std::optional<std::string_view> stored;
    } cases[] = {
        {"https://example.com/login?a=1#f", "https://example.com/login"},
        {"https://user:pw@example.com/", "https://example.com"},
        {"example.com:8443/a", "https://example.com:8443/a"},
        {"http://example.com:80/a/b/", "http://example.com/a/b/"},
        {"ftp://example.com/", std::nullopt},
    };
    // User info, query and fragment are dropped, a bare host gets https, and port 80 goes away
    // under http while 8443 stays. A path that is only "/" is left out, but "/a/b/" keeps its last
    // slash.
    for (const auto& c : cases)
        EXPECT_EQ(new_entry_url(c.url), c.stored) << c.url;
    BrowserVault vault;
    const auto refused = save_login(vault.next(), login_of("ftp://example.com/", "a", "b"));
    // This tests whether the result holds an error. A result holding the value false would count
    // as true here, which is why the other checks compare with EXPECT_EQ.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "ftp://example.com/ is not a site");
}

TEST(SavedLogins, ANewLoginGoesToTheGroupNamedOnlyWhenTheClientMayUseIt)
{
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    // Adds a group below the root and returns its id as text, which stays usable after the
    // database is moved into the vault. An empty flag leaves the group without custom data.
    const auto group = [&](std::string_view name, std::string_view flag = {}, std::string_view value = {}) {
        const kdbxmill::GroupMut added = db.root_group_mut().add_group();
        added->name = name;
        if (!flag.empty())
            added->custom_data[std::string(flag)] = {kdbxmill::CustomDataValue::from_text(std::string(value)), {}};
        return added.id().to_string();
    };
    const std::string plain = group("Plain");
    const std::string mine = group("Mine", restrict_key_flag, "work");
    // Restricted to the client "home", while login_of saves as "work"; the group before this one
    // names "work" and is therefore allowed.
    const std::string theirs = group("Theirs", restrict_key_flag, "home");
    const std::string hidden = group("Hidden", hide_entry_flag, "true");
    const std::string bin = vault::ensure_recycle_bin(db, system::system_clock()).to_string();
    BrowserVault vault(std::move(db));
    // The id may also come in braces.
    const std::string braces = "{" + plain + "}";
    const std::string_view groups[] = {braces, mine, theirs, hidden, bin, "not a uuid"};
    int n = 0;
    // The user names u0 to u5 follow the order of the groups, so each row below shows where its
    // case ended up. A group that may not be used is no error: the login is saved in the root
    // instead.
    for (const std::string_view uuid : groups)
        ASSERT_TRUE(save_login(vault.next(), login_of("https://example.com/", fmt::format("u{}", n++), "p", uuid)));
    EXPECT_EQ(rows(vault.reopened()), (std::vector<std::string>{
                                          "example.com u0 p https://example.com in Plain",
                                          "example.com u1 p https://example.com in Mine",
                                          "example.com u2 p https://example.com in Root",
                                          "example.com u3 p https://example.com in Root",
                                          "example.com u4 p https://example.com in Root",
                                          "example.com u5 p https://example.com in Root",
                                      }));
}

class UpdateByUuid : public ::testing::Test {
protected:
    // Both entries have the same URL, so only the hide flag separates them. Their ids are kept as
    // members because the database itself moves into the vault at the end.
    UpdateByUuid()
    {
        kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
        bank = testing::add_entry(db, db.root, {{"Title", "bank"}, {"UserName", "ann"}, {"URL", "https://bank.com/"},
                                               testing::protected_field("Password", "old")})
                   .id();
        const kdbxmill::EntryMut hidden_entry =
            testing::add_entry(db, db.root, {{"Title", "hidden"}, {"URL", "https://bank.com/"}});
        hidden_entry->custom_data["BrowserHideEntry"] = {kdbxmill::CustomDataValue::from_text("true"), {}};
        hidden = hidden_entry.id();
        vault.emplace(std::move(db));
    }

    // Updates as the client "work" with the user "ann" and without a group, so the tests vary just
    // the entry, the page and the password.
    kdbxmill::Result<bool, vault::VaultError> update(kdbxmill::EntryId id, std::string_view url,
                                                     std::string_view password)
    {
        return update_login_by_uuid(vault->next(), id.to_string(), login_of(url, "ann", password));
    }

    kdbxmill::EntryId bank;
    kdbxmill::EntryId hidden;
    // Optional because the vault can only be built once the constructor body has filled the
    // database.
    std::optional<BrowserVault> vault;
};

TEST_F(UpdateByUuid, AnEntryOfThePageGetsTheNewPasswordWithItsOldStateInHistory)
{
    // An unchanged modification time shows that the same password not only answers false but also
    // writes no file.
    const auto written = std::filesystem::last_write_time(vault->path());
    EXPECT_EQ(update(bank, "https://bank.com/login", "old"), false);
    EXPECT_EQ(std::filesystem::last_write_time(vault->path()), written);
    // Moves the vault's clock on, so that the time of the change differs from the one the entry
    // started with.
    vault->clock.advance(std::chrono::seconds(90));
    EXPECT_EQ(update(bank, "https://bank.com/login", "new"), true);
    const kdbxmill::Database saved = vault->reopened();
    const kdbxmill::Entry& entry = saved.entries.at(bank);
    EXPECT_EQ(entry.get("Password"), "new");
    EXPECT_EQ(entry.get("Title"), "bank");
    ASSERT_TRUE(entry.history);
    // The update with the unchanged password must not have added a history item; the one here
    // comes from the second call.
    ASSERT_EQ(entry.history->size(), 1u);
    EXPECT_EQ(entry.history->front().get("Password"), "old");
    EXPECT_EQ(entry.times.last_modification, kdbxmill::Times::now(vault->clock));
}

TEST_F(UpdateByUuid, AnEntryOfAnotherSiteIsRefusedAndAnUnusableOneMakesANewLogin)
{
    // The entry exists and is usable, but its URL is of another site. That is an error, and no new
    // login is made in its place.
    const auto refused = update(bank, "https://other.org/", "new");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), bank.to_string() + " is not an entry of https://other.org/");
    EXPECT_EQ(vault->reopened().entries.at(bank).get("Password"), "old");
    // A hidden entry and an id that does not exist are treated alike: the login is saved as a new
    // entry.
    EXPECT_EQ(update(hidden, "https://bank.com/", "pw"), true);
    EXPECT_EQ(update(kdbxmill::EntryId::new_v4(), "https://bank.com/", "pw2"), true);
    // The two entries of the fixture and the two new logins; a refused update adds none.
    EXPECT_EQ(vault->reopened().entries.size(), 4u);
}

}  // namespace
}  // namespace tarnwick::browser
