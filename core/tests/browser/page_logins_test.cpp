/*
 * Checks which logins a browser client is given for a page and what each login object holds. The
 * fixture builds a database in memory, sets flags in the custom data of groups and entries, and
 * opens it through a vault fixture before asking logins_for_url or totp_for_client. Entries made
 * by its helper share one address, so a difference in what a client sees comes from flags, groups
 * and the client's name. One-time codes can be asked for by entry id, and the same restrictions
 * have to hold there.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "browser/browser_flags.hpp"
#include "browser/page_logins.hpp"
#include "support/browser_host_fixture.hpp"
#include "support/entry_fixture.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::browser {
namespace {

using testing::add_entry;

void set_flag(kdbxmill::CustomData& data, std::string_view key, std::string_view value)
{
    data[std::string(key)] = {kdbxmill::CustomDataValue::from_text(std::string(value)), std::nullopt};
}

class PageLogins : public ::testing::Test {
protected:
    // Must stay above the two groups: members are initialised in this order, and group() adds to
    // db.
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    kdbxmill::GroupId social = group(db.root, "Social");
    kdbxmill::GroupId forums = group(social, "Forums");

    kdbxmill::GroupId group(kdbxmill::GroupId parent, std::string_view name)
    {
        const kdbxmill::GroupMut added = kdbxmill::GroupMut(db, parent).add_group();
        added->name = name;
        return added.id();
    }

    // The password is made from the title, "pw-full" for "full", so a test can tell whose password
    // it was given.
    kdbxmill::EntryMut login(kdbxmill::GroupId group, std::string_view title, std::string_view user = "user")
    {
        return add_entry(db, group, {{"Title", title}, {"UserName", user}, {"URL", "https://example.com/"},
                                     testing::protected_field("Password", "pw-" + std::string(title))});
    }

    // The titles a client sees, opening the database from its file as the application does.
    std::vector<std::string> seen(std::string_view client, bool http_auth = false)
    {
        // Opens a deep copy, so db stays usable and a test can ask again as another client.
        testing::BrowserVault vault(db.clone_deep());
        std::vector<std::string> titles;
        for (const PageLogin& page_login : logins_for_url(*vault.host.vault, "https://example.com/", client, http_auth))
            titles.push_back(page_login.name);
        return titles;
    }
};

TEST_F(PageLogins, AnEntryHidesItselfWhateverItsGroupsSayAndAGroupHidesWhatIsBelowIt)
{
    login(db.root, "shown");
    // The entry's own "true" wins although the group right above it says "false".
    set_flag(login(forums, "hidden by itself")->custom_data, hide_entry_flag, "true");
    set_flag(db.groups.at(forums).custom_data, hide_entry_flag, "false");
    const kdbxmill::GroupId hiding = group(db.root, "Hiding");
    set_flag(db.groups.at(hiding).custom_data, hide_entry_flag, "true");
    // The other way round does not work: an entry cannot take back what a group above it hides.
    set_flag(login(hiding, "under a hiding group")->custom_data, hide_entry_flag, "false");
    const kdbxmill::GroupId capital = group(db.root, "Capital");
    // The value is compared exactly, so "True" is not "true" and the entry stays visible.
    set_flag(db.groups.at(capital).custom_data, hide_entry_flag, "True");
    login(capital, "True hides nothing");
    EXPECT_EQ(seen("work"), (std::vector<std::string>{"shown", "True hides nothing"}));
}

TEST_F(PageLogins, ARestrictionOnAGroupAboveKeepsItsEntriesForOneClient)
{
    // The flag sits on Social while the entry is in Forums below it, so the restriction has to be
    // looked up through the parents.
    set_flag(db.groups.at(social).custom_data, restrict_key_flag, "work");
    login(forums, "restricted");
    const kdbxmill::GroupId open = group(db.root, "Open");
    set_flag(db.groups.at(open).custom_data, restrict_key_flag, "");
    login(open, "unrestricted");
    // On an entry this flag has no effect: "home" still gets it below.
    set_flag(login(db.root, "own restriction")->custom_data, restrict_key_flag, "work");
    EXPECT_EQ(seen("work"), (std::vector<std::string>{"own restriction", "restricted", "unrestricted"}));
    EXPECT_EQ(seen("home"), (std::vector<std::string>{"own restriction", "unrestricted"}));
}

TEST_F(PageLogins, HttpAuthenticationFlagsChooseTheRequestsThatSeeAnEntry)
{
    const kdbxmill::GroupId only = group(db.root, "Only");
    // Set on the group and found for the entry in it, while the opposite flag below is set on an
    // entry itself. The entry without a flag appears in both kinds of request.
    set_flag(db.groups.at(only).custom_data, only_http_auth_flag, "true");
    login(only, "only with");
    set_flag(login(db.root, "never with")->custom_data, not_http_auth_flag, "true");
    login(db.root, "always");
    EXPECT_EQ(seen("c", false), (std::vector<std::string>{"always", "never with"}));
    EXPECT_EQ(seen("c", true), (std::vector<std::string>{"always", "only with"}));
}

TEST_F(PageLogins, TheLoginObjectsCarryWhatTheEntryHas)
{
    kdbxmill::EntryMut full = login(social, "full", "ann");
    testing::set_fields(full, {{"otp", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"}});
    full->times.expires = true;
    // A date long past, so the entry has expired whenever the test runs.
    full->times.expiry = testing::utc("2020-01-01T00:00:00Z");
    set_flag(db.groups.at(social).custom_data, skip_auto_submit_flag, "yes");
    // Has no user name, password, expiry or one-time code. Its object still carries login and
    // password as empty texts, but leaves out expired and totp.
    const kdbxmill::EntryMut bare = add_entry(db, db.root, {{"Title", "bare"}, {"URL", "example.com"}});
    set_flag(bare->custom_data, skip_auto_submit_flag, "true");
    // The database is moved in, so db must not be used after this.
    testing::BrowserVault vault(std::move(db));
    const std::vector<PageLogin> logins = logins_for_url(*vault.host.vault, "https://example.com/", "c", false);
    ASSERT_EQ(logins.size(), 2u);
    const Json objects = login_json(logins);
    // "bare" comes before "full", so objects[0] is the bare entry and objects[1] the full one.
    const std::string bare_uuid = logins[0].uuid;
    EXPECT_EQ(bare_uuid.size(), 32u);
    EXPECT_EQ(std::string(write_json(objects[0]).view()),
              R"({"group":"Root","login":"","name":"bare","password":"","skipAutoSubmit":"true","uuid":")" + bare_uuid +
                  R"("})");
    const Json& first = objects[1];
    EXPECT_EQ(text_member(first, "login"), "ann");
    EXPECT_EQ(text_member(first, "password"), "pw-full");
    EXPECT_EQ(text_member(first, "group"), "Social");
    EXPECT_EQ(text_member(first, "expired"), "true");
    EXPECT_EQ(text_member(first, "skipAutoSubmit"), "false");  // the nearest group's "yes"
    // The code changes with the time, so its length is checked and not its digits.
    EXPECT_EQ(text_member(first, "totp").size(), 6u);
}

TEST_F(PageLogins, OneTimeCodesAreKeptFromClientsThatMayNotSeeTheEntry)
{
    // Returns the id as text, since that is how a client names the entry; it stays valid after db
    // has moved into the vault.
    const auto with_code = [&](kdbxmill::GroupId group, std::string_view title) {
        const kdbxmill::EntryMut entry = login(group, title);
        testing::set_fields(entry, {{"otp", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"}});
        return entry.id().to_string();
    };
    const std::string visible = with_code(db.root, "visible");
    set_flag(db.groups.at(social).custom_data, restrict_key_flag, "work");
    const std::string restricted = with_code(social, "restricted");
    // The recycle bin has no flag set on it; being in it is enough to withhold the code.
    const kdbxmill::GroupId bin = vault::ensure_recycle_bin(db, system::system_clock());
    const std::string binned = with_code(bin, "binned");
    const std::string no_code = login(db.root, "no code").id().to_string();
    testing::BrowserVault vault(std::move(db));
    const vault::OpenVault& open = *vault.host.vault;
    EXPECT_EQ(totp_for_client(open, visible, "home").view().size(), 6u);
    EXPECT_EQ(totp_for_client(open, restricted, "work").view().size(), 6u);
    // Restricted, deleted, without a code, malformed or unknown: each gets the same empty text, so
    // the answer does not tell a client which of them it was, or that the entry exists.
    for (const std::string& id : {restricted, binned, no_code, std::string("not a uuid"),
                                  kdbxmill::Uuid::new_v4().to_string()})
        EXPECT_EQ(totp_for_client(open, id, "home").view(), "") << id;
}

}  // namespace
}  // namespace tarnwick::browser
