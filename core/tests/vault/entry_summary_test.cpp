/*
 * Checks how an entry is reduced to a list row and how such rows are ordered. The record tests
 * build entries in a fresh database in memory and pass the current time in as an argument, so
 * expiry does not depend on when the tests run. The order tests need no database: they sort
 * hand-made rows whose ids serve as labels, and read the resulting order back as a list of ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entry_fixture.hpp"
#include "vault/view/entry_summary.hpp"

namespace tarnwick::vault {
namespace {

using testing::add_entry;
using testing::empty_database;
using testing::protected_field;
using testing::summary_ids;
using testing::utc;

// Sets just the id and the two values the title order compares. The id may be left out where two
// rows are compared directly, since no order is read back by id there.
EntrySummary row(std::string title, std::optional<std::string> username, std::string id = {})
{
    EntrySummary summary;
    summary.id = std::move(id);
    summary.title = std::move(title);
    summary.username = std::move(username);
    return summary;
}

// An empty value and a missing one stay apart: the empty user name comes back as an empty string,
// the missing URL as absent. The otp field counts as TOTP by its presence, even with empty text,
// and a single KPEX_PASSKEY field is enough for has_passkey.
TEST(EntrySummary, RecordOfAnEntry)
{
    auto db = empty_database();
    const auto group = db.root_group_mut().add_group().id();
    const auto entry = add_entry(db, group, {{"Title", "Mail"}, {"UserName", ""}, protected_field("Password", "pw"),
                                             {"otp", ""}, {"KPEX_PASSKEY_USERNAME", "me"}});
    entry->tags = {"work", "mail"};
    entry->icon = kdbxmill::IconId::built_in(3);
    // Starts from empty times, so that only the creation time set next reaches the record and
    // modified stays absent.
    entry->times = {};
    entry->times.creation = utc("2023-05-01T10:00:00Z");
    const EntrySummary expected{
        .id = entry.id().to_string(),
        .group_id = group.to_string(),
        .title = "Mail",
        .username = "",
        .url = std::nullopt,
        .icon = 3,
        .tags = {"work", "mail"},
        .expired = false,
        .has_totp = true,
        .has_password = true,
        .has_passkey = true,
        .created = "2023-05-01T10:00:00Z",
        .modified = std::nullopt,
    };
    EXPECT_EQ(entry_summary(entry.as_ref(), utc("2024-01-01T00:00:00Z")), expected);
}

// A missing title becomes an empty string, while a missing user name or URL stays absent. An empty
// password counts as no password, unlike the empty otp field in the test above.
TEST(EntrySummary, MissingFieldsAndProtectedStandardFields)
{
    auto db = empty_database();
    const auto now = utc("2024-01-01T00:00:00Z");
    const auto bare = entry_summary(add_entry(db, db.root, {{"Password", ""}}).as_ref(), now);
    EXPECT_EQ(bare.title, "");
    EXPECT_EQ(bare.username, std::nullopt);
    EXPECT_EQ(bare.url, std::nullopt);
    EXPECT_FALSE(bare.has_password);
    EXPECT_FALSE(bare.has_totp);
    EXPECT_FALSE(entry_summary(add_entry(db, db.root, {}).as_ref(), now).has_password);

    // Protection does not hide these three: a summary carries the title, user name and URL in
    // plain text either way.
    const auto shielded = entry_summary(add_entry(db, db.root, {protected_field("Title", "T"),
                                                                protected_field("UserName", "U"),
                                                                protected_field("URL", "https://x")})
                                            .as_ref(),
                                        now);
    EXPECT_EQ(shielded.title, "T");
    EXPECT_EQ(shielded.username, "U");
    EXPECT_EQ(shielded.url, "https://x");
}

TEST(EntrySummary, ExpiredOnlyWithTheFlagAndAnExpiryStrictlyBeforeNow)
{
    // The half second matters: now is 12:00:00.5, so an expiry at 12:00:00 has passed. A
    // comparison in whole seconds would find the two equal and call the entry current.
    const auto now = *kdbxmill::Timestamp::from_unix(utc("2024-06-01T12:00:00Z").unix_seconds(), 500'000'000);
    const struct {
        std::optional<bool> expires;
        std::optional<std::string> expiry;
        bool expired;
    } cases[] = {
        {false, "2020-01-01T00:00:00Z", false},
        {std::nullopt, "2020-01-01T00:00:00Z", false},
        {true, "2024-06-01T11:59:59Z", true},
        {true, "2024-06-01T12:00:00Z", true},  // half a second past
        {true, "2024-06-01T12:00:01Z", false},
        {true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto db = empty_database();
        const auto entry = add_entry(db, db.root, {});
        entry->times.expires = c.expires;
        entry->times.expiry = c.expiry ? std::optional(utc(*c.expiry)) : std::nullopt;
        EXPECT_EQ(entry_summary(entry.as_ref(), now).expired, c.expired) << c.expiry.value_or("none");
    }
}

// Titles compare in lower case, and equal titles fall back to the user name, where an absent one
// comes before an empty one and that before any text. User names keep their case: Bob precedes
// alice because B (0x42) is below a (0x61). Rows equal in both keep their input order, as first
// and second do.
TEST(TitleOrder, FullLowercaseMappingThenUserName)
{
    const struct {
        std::vector<EntrySummary> rows;
        std::vector<std::string> order;
    } cases[] = {
        // İ lowercases to i + U+0307, which sorts after every ASCII letter.
        {{row("\xC4\xB0stanbul", {}, "I-dot"), row("izmir", {}, "izmir"), row("istanbul", {}, "istanbul")},
         {"istanbul", "izmir", "I-dot"}},
        {{row("banana", {}, "banana"), row("Apple", "bob", "Apple bob"), row("apple", {}, "apple")},
         {"apple", "Apple bob", "banana"}},
        {{row("Same", "alice", "alice"), row("same", {}, "none"), row("SAME", "Bob", "Bob"), row("same", "", "empty")},
         {"none", "empty", "Bob", "alice"}},
        // A final capital sigma lowercases to ς (U+03C2), before σ (U+03C3); without the context rule
        // the two titles would be equal and keep their input order.
        {{row("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", {}, "sigma"), row("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", {}, "final")},
         {"final", "sigma"}},
        {{row("x", "u", "first"), row("X", "u", "second"), row("a", "u", "a")}, {"a", "first", "second"}},
        {{row("ab", {}, "ab"), row("a", {}, "a"), row("", {}, "empty"), row("B", {}, "B")}, {"empty", "a", "ab", "B"}},
    };
    for (const auto& c : cases) {
        auto rows = c.rows;
        sort_summaries_by_title(rows);
        EXPECT_EQ(summary_ids(rows), c.order);
        // The comparison alone agrees with the sort on every neighbouring pair.
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_NE(compare_entry_summaries(rows[i], rows[i - 1]), std::strong_ordering::less);
    }
    // Case alone makes no difference between titles, and the title decides before the user name is
    // looked at: b follows A although A has the user name z.
    EXPECT_EQ(compare_entry_summaries(row("Apple", {}), row("aPPLE", {})), std::strong_ordering::equal);
    EXPECT_EQ(compare_entry_summaries(row("apple", {}), row("Apple", "")), std::strong_ordering::less);
    EXPECT_EQ(compare_entry_summaries(row("b", {}), row("A", "z")), std::strong_ordering::greater);
}

// The rows 2023 and 2023 too share one time, so they show that ties keep their input order as
// well.
TEST(TimeOrders, NewestFirstAndRowsWithoutTheTimeLastInInputOrder)
{
    // Puts the same time in both members, so that one expected order serves both sorts.
    const auto timed = [](std::string id, std::optional<std::string> time) {
        EntrySummary summary;
        summary.id = std::move(id);
        summary.created = time;
        summary.modified = time;
        return summary;
    };
    const std::vector<EntrySummary> input = {timed("2023", "2023-05-01T10:00:00Z"), timed("none a", std::nullopt),
                                             timed("2024", "2024-01-01T00:00:00Z"), timed("none b", std::nullopt),
                                             timed("2023 too", "2023-05-01T10:00:00Z")};
    const std::vector<std::string> expected = {"2024", "2023", "2023 too", "none a", "none b"};
    for (const EntrySort sort : {EntrySort::Created, EntrySort::Modified}) {
        auto rows = input;
        sort_summaries(rows, sort);
        EXPECT_EQ(summary_ids(rows), expected) << static_cast<int>(sort);
    }
    // Each sort reads its own time.
    auto rows = input;
    // With modified gone from every row, that sort sees nothing but ties and must leave the input
    // as it was, while the sort by creation still gives the full order. A sort reading the wrong
    // member fails one of the two checks.
    for (auto& r : rows)
        r.modified.reset();
    sort_summaries_by_modified(rows);
    EXPECT_EQ(summary_ids(rows), summary_ids(input));
    sort_summaries_by_created(rows);
    EXPECT_EQ(summary_ids(rows), expected);
    sort_summaries(rows, EntrySort::Title);  // every title empty, no user names: unchanged
    EXPECT_EQ(summary_ids(rows), expected);
}

}  // namespace
}  // namespace tarnwick::vault
