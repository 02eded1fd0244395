// What the entry merge decides with: version comparison and the merge of two histories.

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "db/merge/entry_compare.hpp"
#include "support/merge_fixture.hpp"

namespace kdbxmill::testing {
namespace {

using Strings = std::vector<std::string>;

// Versions made with one id differ only in password and time, so the password doubles as a label
// that tells in the results which list a version came from. Without a minute the modification time
// is left unset.
Entry version(EntryId id, std::string_view password, std::optional<int> at)
{
    Entry entry;
    entry.id = id;
    entry.fields.emplace("Password", Value::make_unprotected(std::string(password)));
    if (at)
        entry.times.last_modification = minute(*at);
    return entry;
}

// Reduces a history to its labels, so order and duplicates can be checked in one comparison. Each
// version must have a Password, as the lookup is dereferenced without a check.
Strings passwords(const std::vector<Entry>& versions)
{
    Strings out;
    for (const Entry& v : versions)
        out.emplace_back(*v.get("Password"));
    return out;
}

// Takes versions by forwarding and pushes them from left to right. An initializer list would copy
// each entry; here temporaries are moved.
template <class... V>
std::vector<Entry> list(V&&... versions)
{
    std::vector<Entry> out;
    (out.push_back(std::forward<V>(versions)), ...);
    return out;
}

struct Change {
    const char* name;
    // Edits the copy in place; the untouched original is what it is then compared with.
    std::function<void(Entry&)> apply;
    bool diverges;
};

// Prints the case name, as a std::function has nothing readable to show in a failure.
void PrintTo(const Change& c, std::ostream* out) { *out << c.name; }

class EntryDivergence : public ::testing::TestWithParam<Change> {};

TEST_P(EntryDivergence, CountsContentOnly)
{
    const EntryId id = EntryId::new_v4();
    Entry a = version(id, "pw", 1);
    // Present from the start so that cases can erase or alter it; likewise the empty history below
    // gives the history case something to reset.
    a.custom_data.emplace("_LAST_MODIFIED", CustomDataItem{CustomDataValue::from_text("x"), std::nullopt});
    a.history.emplace();
    Entry b = a.clone_deep();
    GetParam().apply(b);

    // Checked in both directions, since the comparison must not depend on which side is the
    // destination.
    EXPECT_EQ(Entry::has_diverged(a, b), GetParam().diverges);
    EXPECT_EQ(Entry::has_diverged(b, a), GetParam().diverges);
}

// At namespace scope because the lambdas below capture nothing, and so can name it only if it has
// static storage.
const GroupId other_group = GroupId::new_v4();

// The custom data time case changes the _LAST_MODIFIED item, which is left out as a whole, so it
// says nothing about the times of other items. The protection case keeps the text "pw" and changes
// only how it is held, and that alone counts as a divergence.
INSTANTIATE_TEST_SUITE_P(
    Fields, EntryDivergence,
    ::testing::Values(
        Change{"Nothing", [](Entry&) {}, false},
        Change{"Times", [](Entry& e) { set_all_times(e.times, minute(9)); e.times.usage_count = 4; }, false},
        Change{"History", [](Entry& e) { e.history.reset(); }, false},
        Change{"LastModifiedItem", [](Entry& e) { e.custom_data.erase("_LAST_MODIFIED"); }, false},
        Change{"Id", [](Entry& e) { e.id = EntryId::new_v4(); }, true},
        Change{"Parent", [](Entry& e) { e.parent = other_group; }, true},
        Change{"PreviousParent", [](Entry& e) { e.previous_parent_group = other_group; }, true},
        Change{"FieldText", [](Entry& e) { e.fields["Password"] = Value::make_unprotected("other"); }, true},
        Change{"FieldProtection", [](Entry& e) { e.fields["Password"] = Value::make_protected(SecretText("pw")); }, true},
        Change{"Attachments", [](Entry& e) { e.attachments.emplace("a", 0); }, true},
        Change{"Tags", [](Entry& e) { e.tags.push_back("t"); }, true},
        Change{"Icon", [](Entry& e) { e.icon = IconId::built_in(3); }, true},
        Change{"Foreground", [](Entry& e) { e.foreground_color = Color{1, 2, 3}; }, true},
        Change{"Background", [](Entry& e) { e.background_color = Color{1, 2, 3}; }, true},
        Change{"OverrideUrl", [](Entry& e) { e.override_url = "cmd://x"; }, true},
        Change{"AutoType", [](Entry& e) { e.auto_type = AutoType{}; }, true},
        Change{"QualityCheck", [](Entry& e) { e.quality_check = false; }, true},
        Change{"CustomData", [](Entry& e) { e.custom_data.emplace("k", CustomDataItem{}); }, true},
        Change{"CustomDataTime", [](Entry& e) { e.custom_data["_LAST_MODIFIED"].last_modification = minute(1); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Both location fields count in has_diverged, as the parent cases above show. The tag added
// afterwards proves that this variant still sees other differences.
TEST(EntryDivergenceIgnoringLocation, LeavesOutParentAndPreviousParent)
{
    Entry a = version(EntryId::new_v4(), "pw", 1);
    Entry b = a.clone_deep();
    b.parent = other_group;
    b.previous_parent_group = other_group;
    EXPECT_FALSE(has_diverged_ignoring_location(a, b));
    b.tags.push_back("t");
    EXPECT_TRUE(has_diverged_ignoring_location(a, b));
}

// The key is matched exactly, case included, so the lower-case one stays. The item is handed back
// and erased in one step, which is why the second call finds nothing.
TEST(TakeLastModified, RemovesOnlyThatKey)
{
    CustomData data;
    data.emplace("_LAST_MODIFIED", CustomDataItem{CustomDataValue::from_text("t"), std::nullopt});
    data.emplace("_last_modified", CustomDataItem{});
    const auto taken = take_last_modified(data);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->value, CustomDataValue::from_text("t"));
    EXPECT_EQ(data.size(), 1u);
    EXPECT_FALSE(take_last_modified(data));
}

// The lists come in opposite orders, 4, 2, 1 and 2, 3, so the merge cannot rely on the order it is
// given. At minute 2 both sides hold the same content and one copy is kept, which gives 4, 3, 2, 1
// without a warning.
TEST(MergeHistory, InterleavesNewestFirstAndKeepsSharedVersionsOnce)
{
    const EntryId id = EntryId::new_v4();
    Strings warnings;
    const auto merged = Entry::merge_history(list(version(id, "d4", 4), version(id, "both", 2), version(id, "d1", 1)),
                                             list(version(id, "both", 2), version(id, "s3", 3)), warnings);
    EXPECT_EQ(passwords(merged), (Strings{"d4", "s3", "both", "d1"}));
    EXPECT_TRUE(warnings.empty());
}

// Equal times cannot tell which version is newer, so neither is dropped: both stay, with the
// destination's ahead, and the warning names the time they share.
TEST(MergeHistory, SameTimeDifferentContentKeepsBothDestinationFirst)
{
    const EntryId id = EntryId::new_v4();
    Strings warnings;
    const auto merged = Entry::merge_history(list(version(id, "dest", 2)), list(version(id, "src", 2)), warnings);
    EXPECT_EQ(passwords(merged), (Strings{"dest", "src"}));
    EXPECT_EQ(warnings, Strings{fmt::format(
                            "History entries for {} have the same modification timestamp 2024-01-01 00:02:00 but have diverged.", id)});
}

// Both untimed versions are given the epoch, so they now share a time with different content and
// cause the third warning as well. Being the oldest possible here, they end up behind the version
// from minute 5.
TEST(MergeHistory, VersionsWithoutTimeTakeTheEpochDestinationWarnedFirst)
{
    const EntryId id = EntryId::new_v4();
    Strings warnings;
    const auto merged = Entry::merge_history(list(version(id, "d", std::nullopt)),
                                             list(version(id, "s", std::nullopt), version(id, "s5", 5)), warnings);
    EXPECT_EQ(warnings, (Strings{fmt::format("Destination history entry {} did not have a last modification timestamp", id),
                                 fmt::format("Source history entry {} did not have a last modification timestamp", id),
                                 fmt::format("History entries for {} have the same modification timestamp "
                                             "1970-01-01 00:00:00 but have diverged.",
                                             id)}));
    EXPECT_EQ(passwords(merged), (Strings{"s5", "d", "s"}));
    // The substituted epoch is written into the returned versions and not just used for sorting,
    // so they no longer lack a time.
    EXPECT_EQ(merged[1].times.last_modification, Timestamp::unix_epoch());
    EXPECT_EQ(merged[2].times.last_modification, Timestamp::unix_epoch());
}

// With no source versions the result depends on sorting alone. The sort leaves "first" before
// "second", and reading from the newest end turns them round; an unstable sort would leave the
// outcome open.
TEST(MergeHistory, EqualTimesInOneListKeepTheirOrder)
{
    const EntryId id = EntryId::new_v4();
    Strings warnings;
    const auto merged = Entry::merge_history(list(version(id, "first", 3), version(id, "second", 3)), {}, warnings);
    // Oldest first after a stable sort, then taken from the newest end.
    EXPECT_EQ(passwords(merged), (Strings{"second", "first"}));
}

}  // namespace
}  // namespace kdbxmill::testing
