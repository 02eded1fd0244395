/*
 * Checks the detailed view of an entry: which fields it lists and in what order, what it keeps out
 * of that list and shows as extra URLs or a passkey summary instead, and how attachments, times
 * and history versions appear. Most tests build an entry in a fresh database in memory, turn it
 * into a view and compare that with a literal record. The rules for reserved names, extra URLs and
 * history order are also tested on their own, without a whole view.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entry_fixture.hpp"
#include "vault/view/entry_view.hpp"
#include "vault/view/field_names.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::EntryRef;
using kdbxmill::EntryVersion;
using testing::add_entry;
using testing::empty_database;
using testing::protected_field;
using testing::utc;

// Reduces the view to its names in listed order, so that order can be checked apart from the
// values.
std::vector<std::string> field_names(const EntryView& view)
{
    std::vector<std::string> names;
    for (const FieldView& field : view.fields)
        names.push_back(field.name);
    return names;
}

// The standard names, otp and KPXC_PASSKEY_USERNAME must match whole and by case, so URLs and OTP
// stay free for custom fields. KP2A_URL and KPEX_PASSKEY are prefixes: whatever follows them, the
// name is reserved.
TEST(ReservedFields, ExactNamesAndTwoPrefixes)
{
    const struct {
        std::string_view name;
        bool reserved;
    } cases[] = {
        {"Title", true}, {"UserName", true}, {"Password", true}, {"URL", true}, {"Notes", true},
        {"otp", true}, {"KPXC_PASSKEY_USERNAME", true},
        {"KP2A_URL", true}, {"KP2A_URL_1", true}, {"KP2A_URLS", true}, {"KP2A_URL_x", true},
        {"KPEX_PASSKEY", true}, {"KPEX_PASSKEY_RELYING_PARTY", true},
        {"", false}, {"title", false}, {"OTP", false}, {"Notes ", false}, {"URLs", false},
        {"KPXC_PASSKEY_USERNAME_2", false}, {"KPXC_PASSKEY", false}, {"kp2a_url", false},
        {"KP2A_UR", false}, {"KPEX_PASSKE", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_reserved_field(c.name), c.reserved) << c.name;
}

// The bare KP2A_URL comes first and the rest follow by the number after the underscore, so 2
// precedes 10. Equal numbers fall back to the name: KP2A_URL_01 precedes KP2A_URL_1 because 0
// sorts before 1. A single leading plus and extra zeros are accepted, and numbers end at
// 4294967295, so 4294967296 is skipped like any other odd name. KP2A_URLS is reserved by its
// prefix and still gives no URL.
TEST(ExtraUrls, OrderedByNumberThenNameAndOddNamesSkipped)
{
    const struct {
        std::initializer_list<testing::Field> fields;
        std::vector<std::string> urls;
    } cases[] = {
        {{{"KP2A_URL_10", "ten"}, {"KP2A_URL", "zero"}, {"KP2A_URL_2", "two"}}, {"zero", "two", "ten"}},
        {{{"KP2A_URL_1", "plain one"}, {"KP2A_URL_01", "padded one"}}, {"padded one", "plain one"}},
        {{{"KP2A_URL_+3", "three"}, {"KP2A_URL_4", "four"}, {"KP2A_URL_2", "two"}}, {"two", "three", "four"}},
        {{{"KP2A_URL_4294967295", "largest"}, {"KP2A_URL_00000000004294967295", "padded largest"}},
         {"padded largest", "largest"}},
        {{{"KP2A_URL_", "a"}, {"KP2A_URL_x", "b"}, {"KP2A_URL_-1", "c"}, {"KP2A_URL_4294967296", "d"},
          {"KP2A_URLS", "e"}, {"KP2A_URL_+", "f"}, {"KP2A_URL_++1", "g"}, {"KP2A_URL_1x", "h"},
          {"KP2A_URL_ 1", "i"}, {"KP2A_URL1", "j"}, {"KP2A_URL_99999999999999999999", "k"}},
         {}},
        {{protected_field("KP2A_URL_5", "hidden"), {"URL", "main"}}, {"hidden"}},
    };
    for (const auto& c : cases) {
        auto db = empty_database();
        const auto entry = add_entry(db, db.root, c.fields);
        EXPECT_EQ(extra_urls(*entry), c.urls);
    }
}

// Standard fields come in a fixed order, and one the entry lacks leaves no gap: without a user
// name, Password directly follows Title. Byte order puts capitals first among the custom fields,
// so B and OTP precede a.
TEST(EntryView, StandardFieldsFirstThenCustomByteOrder)
{
    auto db = empty_database();
    const auto entry = add_entry(db, db.root,
                                 {{"b", "1"}, {"Notes", "n"}, {"B", "2"}, {"URL", "u"}, {"a1", "3"},
                                  protected_field("Password", "pw"), {"a", "4"}, {"Title", "t"},
                                  {"otp", "otpauth://x"}, {"OTP", "5"}, {"KP2A_URL", "extra"},
                                  {"KPXC_PASSKEY_USERNAME", "pk"}, {"title", "6"}});
    const EntryView view = entry_view(entry.as_ref());
    EXPECT_EQ(field_names(view), (std::vector<std::string>{"Title", "Password", "URL", "Notes", "B", "OTP", "a",
                                                           "a1", "b", "otp", "title"}));
    EXPECT_EQ(view.fields[0], (FieldView{"Title", "t", false}));
    // A protected field is still listed, but without its text.
    EXPECT_EQ(view.fields[1], (FieldView{"Password", std::nullopt, true}));
    EXPECT_EQ(view.title, "t");
    EXPECT_EQ(view.extra_urls, std::vector<std::string>{"extra"});
    EXPECT_TRUE(view.has_totp);
    // KPXC_PASSKEY_USERNAME alone does not make a passkey, though it is kept out of the field
    // list.
    EXPECT_EQ(view.passkey, std::nullopt);
}

// Whether the text is shown follows the protection of the value and not the name of the field, so
// an unprotected password is readable in the view.
TEST(EntryView, PlainPasswordShowsItsTextAndCapitalOtpSetsNoTotp)
{
    auto db = empty_database();
    const auto entry = add_entry(db, db.root, {{"Password", "visible"}, {"OTP", "x"}});
    const EntryView view = entry_view(entry.as_ref());
    EXPECT_EQ(view.fields, (std::vector<FieldView>{{"Password", "visible", false}, {"OTP", "x", false}}));
    EXPECT_FALSE(view.has_totp);
    EXPECT_EQ(view.title, "");
}

TEST(EntryView, RecordOfAnEntryWithoutFields)
{
    auto db = empty_database();
    const auto entry = add_entry(db, db.root, {});
    entry->tags = {"b", "a"};
    entry->icon = kdbxmill::IconId::built_in(12);
    // Emptied so that the three times not set below are absent in the record; the flag for expiry
    // can be on without an expiry time.
    entry->times = {};
    entry->times.creation = utc("2024-03-05T17:04:09Z");
    entry->times.expires = true;
    const EntryView view = entry_view(entry.as_ref());
    const EntryView expected{
        .id = entry.id().to_string(),
        .group_id = db.root.to_string(),
        .title = "",
        .icon = 12,
        .fields = {},
        .tags = {"b", "a"},
        .extra_urls = {},
        .attachments = {},
        .times = {"2024-03-05T17:04:09Z", std::nullopt, std::nullopt, std::nullopt, true},
        .history_count = 0,
        .has_totp = false,
        .passkey = std::nullopt,
    };
    EXPECT_EQ(view, expected);
    // The hyphenated form: 32 hex digits and four hyphens.
    EXPECT_EQ(view.id.size(), 36u);
}

// Only built-in icons have a number to show, so an entry with a custom one has none.
TEST(EntryView, CustomIconShowsNoNumber)
{
    auto db = empty_database();
    const auto icon = kdbxmill::CustomIconId::new_v4();
    db.custom_icons.emplace(icon, kdbxmill::CustomIcon{.id = icon, .data = {1, 2, 3}});
    const auto entry = add_entry(db, db.root, {{"Title", "t"}});
    ASSERT_TRUE(entry.set_custom_icon(icon));
    EXPECT_EQ(entry_view(entry.as_ref()).icon, std::nullopt);
}

// The attachments are added as b.txt, then A.txt, so the expected order cannot come from
// insertion. Protection does not hide the size: the ten characters count as 10.
TEST(EntryView, AttachmentsByNameWithTheirPoolIdsAndSizes)
{
    auto db = empty_database();
    const auto entry = add_entry(db, db.root, {});
    entry.add_attachment("b.txt", kdbxmill::AttachmentData::make_plain({1, 2, 3}));
    entry.add_attachment("A.txt", kdbxmill::AttachmentData::make_protected(kdbxmill::SecretBytes("0123456789")));
    const auto view = entry_view(entry.as_ref());
    ASSERT_EQ(view.attachments.size(), 2u);
    EXPECT_EQ(view.attachments[0].name, "A.txt");
    EXPECT_EQ(view.attachments[0].size, 10u);
    EXPECT_EQ(view.attachments[0].id, entry->attachments.at("A.txt"));
    EXPECT_EQ(view.attachments[1], (AttachmentView{entry->attachments.at("b.txt"), "b.txt", 3}));
}

// A passkey is reported once a field with the KPEX_PASSKEY prefix exists, and parts that are
// missing become empty strings. The KPXC user name wins over the KPEX one by being present, even
// when it is empty, which is why the second case shows no bob.
TEST(EntryView, PasskeySummary)
{
    const struct {
        std::initializer_list<testing::Field> fields;
        std::optional<PasskeyView> passkey;
    } cases[] = {
        {{{"KPXC_PASSKEY_USERNAME", "alice"}}, std::nullopt},
        {{{"KPEX_PASSKEY_CREDENTIAL_ID", "id"}, {"KPXC_PASSKEY_USERNAME", ""}, {"KPEX_PASSKEY_USERNAME", "bob"}},
         PasskeyView{"", ""}},
        {{{"KPEX_PASSKEY_USERNAME", "bob"}, {"KPEX_PASSKEY_RELYING_PARTY", "example.com"}},
         PasskeyView{"example.com", "bob"}},
        {{{"KPEX_PASSKEY_RELYING_PARTY", "example.com"}, {"KPXC_PASSKEY_USERNAME", "carol"},
          {"KPEX_PASSKEY_USERNAME", "bob"}},
         PasskeyView{"example.com", "carol"}},
        {{{"KPEX_PASSKEY", ""}}, PasskeyView{"", ""}},
    };
    for (const auto& c : cases) {
        auto db = empty_database();
        const auto view = entry_view(add_entry(db, db.root, c.fields).as_ref());
        EXPECT_EQ(view.passkey, c.passkey);
        // None of the passkey fields may show up in the ordinary list as well.
        EXPECT_EQ(view.fields, std::vector<FieldView>{});
    }
}

TEST(EntryView, HistoryVersionKeepsItsRecordedGroupEvenWhenThatGroupIsGone)
{
    auto db = empty_database();
    const auto old_group = db.root_group_mut().add_group().id();
    const auto entry = add_entry(db, old_group, {{"Title", "before"}});
    const auto guard = entry.push_history();
    testing::set_fields(guard.as_mut(), {{"Title", "after"}});
    // The move has to come before the group is removed, so that the entry is no longer part of the
    // tree that goes away.
    ASSERT_TRUE(guard.move_to(db.root));
    db.remove_group_tree(old_group);

    const EntryView current = entry_view(EntryRef(db, entry.id()));
    EXPECT_EQ(current.group_id, db.root.to_string());
    EXPECT_EQ(current.history_count, 1u);
    // The archived version answers with the id of the removed group, which no longer leads
    // anywhere in the database. It shares the entry's id and reports no history of its own, while
    // the current version counts it as one.
    const EntryView archived = entry_view(EntryRef(db, entry.id(), EntryVersion::history(0)));
    EXPECT_EQ(archived.group_id, old_group.to_string());
    EXPECT_EQ(archived.title, "before");
    EXPECT_EQ(archived.history_count, 0u);
    EXPECT_EQ(archived.id, current.id);
}

// The two versions without a time stand between dated ones in the input, so the test shows both
// that they move to the end and that they keep their order there.
TEST(SortHistory, NewestModificationFirstAndVersionsWithoutItLastInOrder)
{
    // Only the time takes part in the order; the title is a label to read the result by.
    const auto view = [](std::string title, std::optional<std::string> modified) {
        EntryView v;
        v.title = std::move(title);
        v.times.last_modification = std::move(modified);
        return v;
    };
    std::vector<EntryView> history = {view("jan", "2024-01-02T00:00:00Z"), view("none 1", std::nullopt),
                                      view("mar", "2024-03-01T00:00:00Z"), view("none 2", std::nullopt),
                                      view("feb", "2024-02-01T00:00:00Z")};
    sort_history(history);
    std::vector<std::string> titles;
    for (const auto& v : history)
        titles.push_back(v.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"mar", "feb", "jan", "none 1", "none 2"}));
}

}  // namespace
}  // namespace tarnwick::vault
