// Passkeys read from entries in the current and the older field names, the listing, and the
// candidates of a sign-in.

#include <gtest/gtest.h>

#include "passkey/stored_passkeys.hpp"
#include "support/entry_fixture.hpp"

namespace tarnwick::passkey {
namespace {

using tarnwick::testing::add_entry;
using tarnwick::testing::Field;
using tarnwick::testing::protected_field;

// "id-1" and "handle" in base64url.
constexpr std::string_view id_1 = "aWQtMQ", handle = "aGFuZGxl";

kdbxmill::EntryMut passkey_entry(kdbxmill::Database& db, kdbxmill::GroupId group, std::string_view relying_party,
                                 std::string_view credential_id, std::string_view user_handle = handle)
{
    return add_entry(db, group,
                     {{"Title", "Site"},
                      {"UserName", "entry user"},
                      {"KPEX_PASSKEY_RELYING_PARTY", relying_party},
                      {"KPEX_PASSKEY_USERNAME", "alice"},
                      protected_field("KPEX_PASSKEY_CREDENTIAL_ID", credential_id),
                      protected_field("KPEX_PASSKEY_USER_HANDLE", user_handle),
                      protected_field("KPEX_PASSKEY_PRIVATE_KEY_PEM", "-----BEGIN PRIVATE KEY-----\nAA==\n"),
                      {"KPEX_PASSKEY_FLAG_BE", "1"},
                      {"KPEX_PASSKEY_FLAG_BS", "0"}});
}

TEST(StoredPasskeysTest, CurrentFieldsReadIntoTheRecord)
{
    kdbxmill::Database db = tarnwick::testing::empty_database();
    const auto entry = passkey_entry(db, db.root, "example.com", id_1);
    const auto passkey = read_passkey(*entry);
    ASSERT_TRUE(passkey);
    EXPECT_EQ(passkey->relying_party, "example.com");
    EXPECT_EQ(passkey->username, "alice");
    EXPECT_EQ(passkey->credential_id.view(), "id-1");
    EXPECT_EQ(passkey->user_handle.view(), "handle");
    EXPECT_EQ(passkey->private_key_pem.view(), "-----BEGIN PRIVATE KEY-----\nAA==\n");
    EXPECT_TRUE(passkey->backup_eligible);
    EXPECT_FALSE(passkey->backup_state);
}

TEST(StoredPasskeysTest, OlderFieldNamesWinWhenNotEmpty)
{
    kdbxmill::Database db = tarnwick::testing::empty_database();
    const auto entry = passkey_entry(db, db.root, "example.com", id_1);
    tarnwick::testing::set_fields(entry, {{"KPXC_PASSKEY_USERNAME", "old alice"},
                                          protected_field("KPEX_PASSKEY_GENERATED_USER_ID", "b2xkLWlk")});
    EXPECT_EQ(read_passkey(*entry)->username, "old alice");
    EXPECT_EQ(read_passkey(*entry)->credential_id.view(), "old-id");
    tarnwick::testing::set_fields(entry, {{"KPXC_PASSKEY_USERNAME", ""}, {"KPEX_PASSKEY_GENERATED_USER_ID", ""}});
    EXPECT_EQ(read_passkey(*entry)->username, "alice");
    EXPECT_EQ(read_passkey(*entry)->credential_id.view(), "id-1");
}

TEST(StoredPasskeysTest, FieldValuesAsTheyAreRead)
{
    struct Case {
        Field field;
        bool is_passkey;
        std::string_view credential_id = "id-1";
        std::string_view user_handle = "handle";
        bool backup_eligible = true;
    };
    const Case cases[] = {
        // The standard alphabet with padding reads the same bytes as the URL-safe form.
        {{"KPEX_PASSKEY_CREDENTIAL_ID", "+/8="}, true, "\xfb\xff"},
        {{"KPEX_PASSKEY_CREDENTIAL_ID", "-_8"}, true, "\xfb\xff"},
        {{"KPEX_PASSKEY_CREDENTIAL_ID", "not base64!"}, false},
        {{"KPEX_PASSKEY_CREDENTIAL_ID", ""}, false},
        {{"KPEX_PASSKEY_RELYING_PARTY", ""}, false},
        {{"KPEX_PASSKEY_PRIVATE_KEY_PEM", ""}, false},
        {{"KPEX_PASSKEY_USER_HANDLE", ""}, true, "id-1", ""},
        {{"KPEX_PASSKEY_USER_HANDLE", "%%"}, true, "id-1", ""},
        {{"KPEX_PASSKEY_FLAG_BE", "true"}, true, "id-1", "handle", true},
        {{"KPEX_PASSKEY_FLAG_BE", "True"}, true, "id-1", "handle", false},
        {{"KPEX_PASSKEY_FLAG_BE", "yes"}, true, "id-1", "handle", false},
        {{"KPEX_PASSKEY_FLAG_BE", "0"}, true, "id-1", "handle", false},
    };
    for (const Case& c : cases) {
        kdbxmill::Database db = tarnwick::testing::empty_database();
        const auto entry = passkey_entry(db, db.root, "example.com", id_1);
        tarnwick::testing::set_fields(entry, {c.field});
        const auto passkey = read_passkey(*entry);
        ASSERT_EQ(passkey.has_value(), c.is_passkey) << c.field.name << " " << c.field.text;
        if (!passkey)
            continue;
        EXPECT_EQ(passkey->credential_id.view(), c.credential_id) << c.field.text;
        EXPECT_EQ(passkey->user_handle.view(), c.user_handle) << c.field.text;
        EXPECT_EQ(passkey->backup_eligible, c.backup_eligible) << c.field.text;
    }
    // Without the relying party field at all.
    kdbxmill::Database db = tarnwick::testing::empty_database();
    EXPECT_FALSE(read_passkey(*add_entry(db, db.root, {{"Title", "plain"}})));
}

TEST(StoredPasskeysTest, DisplayNameFallsBackToUserNameThenTitle)
{
    kdbxmill::Database db = tarnwick::testing::empty_database();
    const auto both = add_entry(db, db.root, {{"Title", "T"}, {"UserName", "U"}});
    const auto title_only = add_entry(db, db.root, {{"Title", "T"}, {"UserName", ""}});
    const auto neither = add_entry(db, db.root, {});
    EXPECT_EQ(passkey_display_name(*both, "own"), "own");
    EXPECT_EQ(passkey_display_name(*both, ""), "U");
    EXPECT_EQ(passkey_display_name(*title_only, ""), "T");
    EXPECT_EQ(passkey_display_name(*neither, ""), "");
}

TEST(StoredPasskeysTest, ListingAndCandidatesLeaveOutTheRecycleBin)
{
    kdbxmill::Database db = tarnwick::testing::empty_database();
    const kdbxmill::GroupMut bin = db.root_group_mut().add_group();
    const kdbxmill::GroupMut below_bin = bin.add_group();
    db.meta.recycle_bin_uuid = bin.id();
    const auto kept = passkey_entry(db, db.root, "example.com", id_1);
    passkey_entry(db, below_bin.id(), "example.com", id_1);
    passkey_entry(db, bin.id(), "example.com", id_1);

    const auto listings = list_passkeys(db);
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].entry_id, kept.id().to_string());
    EXPECT_EQ(listings[0].relying_party, "example.com");
    EXPECT_EQ(listings[0].display_name, "alice");
    EXPECT_EQ(listings[0].credential_id.view(), "id-1");
    EXPECT_EQ(listings[0].user_handle.view(), "handle");
    EXPECT_EQ(find_passkeys_for_rp(db, "example.com", {}),
              (std::vector<PasskeyCandidate>{{kept.id().to_string(), "Site", "alice", true}}));
}

TEST(StoredPasskeysTest, CandidatesByRelyingPartyAndAllowedCredentials)
{
    kdbxmill::Database db = tarnwick::testing::empty_database();
    const auto with_handle = passkey_entry(db, db.root, "example.com", id_1);
    const auto without_handle = passkey_entry(db, db.root, "example.com", "aWQtMg", "");  // "id-2"
    passkey_entry(db, db.root, "Example.com", "aWQtMw");                                 // "id-3"
    passkey_entry(db, db.root, "other.com", id_1);
    const auto ids_of = [](const std::vector<PasskeyCandidate>& candidates) {
        std::vector<std::string> ids;
        for (const PasskeyCandidate& c : candidates)
            ids.push_back(c.entry_id);
        std::ranges::sort(ids);
        return ids;
    };
    const auto sorted = [](std::vector<std::string> ids) {
        std::ranges::sort(ids);
        return ids;
    };
    // No allowed list: only passkeys with a user handle; the relying party compares as bytes.
    EXPECT_EQ(ids_of(find_passkeys_for_rp(db, "example.com", {})), sorted({with_handle.id().to_string()}));
    // A list naming the credential offers the passkey without a handle too.
    std::vector<kdbxmill::SecretBytes> allowed;
    allowed.emplace_back(std::string_view("id-2"));
    EXPECT_EQ(ids_of(find_passkeys_for_rp(db, "example.com", allowed)), sorted({without_handle.id().to_string()}));
    allowed.emplace_back(std::string_view("id-1"));
    EXPECT_EQ(ids_of(find_passkeys_for_rp(db, "example.com", allowed)),
              sorted({with_handle.id().to_string(), without_handle.id().to_string()}));
    allowed.clear();
    allowed.emplace_back(std::string_view("id-3"));
    EXPECT_TRUE(find_passkeys_for_rp(db, "example.com", allowed).empty());
    EXPECT_EQ(find_passkeys_for_rp(db, "Example.com", allowed).size(), 1u);
}

}  // namespace
}  // namespace tarnwick::passkey
