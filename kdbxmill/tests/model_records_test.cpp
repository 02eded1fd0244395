/*
 * Pins how the plain database records behave as values: what a new database holds, how fields are
 * read, what equality counts and how the ordered id set keeps its order. Most tests build records
 * directly, without a file or a merge, and compare them whole. The equality tests start from two
 * equal records and change one thing, so that a member left out of a comparison shows up. Random
 * ids are used where the value does not matter, and fixed ones where it appears in a text or must
 * be the same in two databases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/types/database.hpp"
#include "support/model_invariants.hpp"

namespace kdbxmill {
namespace {

// Repeats the seed in each byte, so equal seeds give equal ids and the text is easy to predict:
// 0xab gives abababab-abab and so on.
GroupId fixed_group_id(std::uint8_t seed)
{
    Uuid id;
    id.bytes.fill(seed);
    return GroupId{id};
}

DatabaseConfig uncompressed_config()
{
    DatabaseConfig config;
    config.compression = CompressionConfig::None;
    return config;
}

TEST(NewDatabase, HoldsOnlyTheRootGroupWithDefaults)
{
    const GroupId root_id = fixed_group_id(7);
    const Database db(uncompressed_config(), root_id, kdbxmill::system_clock());

    EXPECT_EQ(db.config, uncompressed_config());
    EXPECT_EQ(db.root, root_id);
    EXPECT_EQ(db.meta, Meta{});
    EXPECT_TRUE(db.attachments.empty());
    EXPECT_TRUE(db.custom_icons.empty());
    EXPECT_TRUE(db.entries.empty());
    EXPECT_TRUE(db.deleted_objects.empty());
    // Stops here if the count is wrong, because the checks below dereference the root group.
    ASSERT_EQ(db.groups.size(), 1u);

    const Group& root = *db.root_group();
    EXPECT_EQ(root.id, root_id);
    EXPECT_FALSE(root.parent);
    EXPECT_EQ(root.name, "");
    EXPECT_FALSE(root.notes);
    EXPECT_TRUE(root.tags.empty());
    EXPECT_FALSE(root.icon);
    EXPECT_TRUE(root.is_expanded);
    EXPECT_FALSE(root.default_auto_type_sequence);
    EXPECT_FALSE(root.enable_auto_type);
    EXPECT_FALSE(root.enable_searching);
    EXPECT_FALSE(root.last_top_visible_entry);
    EXPECT_FALSE(root.previous_parent_group);
    EXPECT_TRUE(root.custom_data.empty());
    EXPECT_TRUE(root.groups.empty());
    EXPECT_TRUE(root.entries.empty());

    const Times& t = root.times;
    // The creation time must exist before its fraction is read. The other four times are then
    // compared with it, which shows that the root takes one single moment for all five, expiry
    // included.
    ASSERT_TRUE(t.creation);
    EXPECT_EQ(t.creation->nanos(), 0u);
    EXPECT_EQ(t.last_modification, t.creation);
    EXPECT_EQ(t.last_access, t.creation);
    EXPECT_EQ(t.expiry, t.creation);
    EXPECT_EQ(t.location_changed, t.creation);
    // This member can also be absent, so the comparison asks for a value that is present and
    // false. EXPECT_FALSE would test for absence instead.
    EXPECT_EQ(t.expires, false);
    EXPECT_EQ(t.usage_count, 0u);
    EXPECT_TRUE(model_invariants_hold(db));
}

TEST(NewDatabase, TwoWithOneRootIdDifferOnlyInTimes)
{
    Database a(DatabaseConfig{}, fixed_group_id(1), kdbxmill::system_clock());
    Database b(DatabaseConfig{}, fixed_group_id(1), kdbxmill::system_clock());
    // The clock may move on between the two constructions, so the times of the root are made equal
    // first. What is compared after that is the rest of both databases.
    b.groups.at(b.root).times = a.groups.at(a.root).times;
    EXPECT_EQ(a, b);
}

// A clock that stands still at a time with a large fraction, so that dropping the fraction and
// rounding it give different seconds.
class FractionalClock final : public Clock {
public:
    Timestamp now() const override { return *Timestamp::from_unix(1700000000, 987654321); }
};

TEST(TimesNow, DropsTheFractionOfTheSecond)
{
    const Timestamp now = Times::now(FractionalClock{});
    EXPECT_EQ(now, *Timestamp::from_unix(1700000000));

    // Cut to whole seconds because the result under test is cut as well. Otherwise a start at 10.7
    // would be later than a result of 10.0 and the comparison below would fail.
    const Timestamp before = Timestamp::now().whole_seconds();
    const Timestamp system = Times::now(system_clock());
    EXPECT_EQ(system.nanos(), 0u);
    EXPECT_LE(before, system);
    EXPECT_LE(system, Timestamp::now());
}

TEST(EntryGet, ReadsBothKindsByExactName)
{
    Entry entry;
    entry.fields.emplace("Password", Value::make_protected(SecretText("hunter2")));
    entry.fields.emplace("UserName", Value::make_unprotected("alice"));

    EXPECT_EQ(entry.get("Password"), "hunter2");
    EXPECT_EQ(entry.get("UserName"), "alice");
    // Names are matched with their case, so "password" does not find "Password". A missing field
    // gives an empty optional and not an empty string.
    EXPECT_EQ(entry.get("password"), std::nullopt);
    EXPECT_EQ(entry.get("URL"), std::nullopt);
}

TEST(EntryGet, ProtectedTextIsAViewIntoTheSecretBuffer)
{
    Entry entry;
    SecretText secret("hunter2");
    // The address is taken before the secret is moved away. If the field still shows the same
    // address, the text was handed over through Value and the map without being copied, and get()
    // returned a view of it. Such a view must not outlive the entry.
    const char* buffer = secret.view().data();
    entry.fields.emplace("Password", Value::make_protected(std::move(secret)));
    EXPECT_EQ(entry.get("Password")->data(), buffer);
}

TEST(ValueEquality, KindAndTextMustAgree)
{
    EXPECT_EQ(Value::make_protected(SecretText("x")), Value::make_protected(SecretText("x")));
    EXPECT_EQ(Value::make_unprotected("x"), Value::make_unprotected("x"));
    // The same text is not enough: a protected and an unprotected value differ even when both read
    // "x".
    EXPECT_NE(Value::make_protected(SecretText("x")), Value::make_unprotected("x"));
    EXPECT_NE(Value::make_protected(SecretText("x")), Value::make_protected(SecretText("y")));
}

// Each case changes a copy of one base record; the change must make it unequal to the base.
struct EntryDifference {
    const char* what;
    std::function<void(Entry&)> change;
};

// Fills the members that the cases below change. There are two tags and two history versions, with
// different times, so that swapping them makes a real difference.
Entry base_entry()
{
    Entry entry = Entry::create(EntryId::new_v4(), GroupId::new_v4(), *Timestamp::from_unix(1000));
    entry.fields.emplace("Title", Value::make_unprotected("t"));
    entry.tags = {"a", "b"};
    entry.custom_data["k"] = CustomDataItem{CustomDataValue::from_text("ab"), std::nullopt};
    // The history is already there after create(), so a version can be appended at once. The
    // versions get one too, which is removed below because a version in a history must not have a
    // history.
    entry.history->push_back(Entry::create(entry.id, entry.parent, *Timestamp::from_unix(900)));
    entry.history->push_back(Entry::create(entry.id, entry.parent, *Timestamp::from_unix(800)));
    (*entry.history)[0].history.reset();
    (*entry.history)[1].history.reset();
    return entry;
}

TEST(EntryEquality, EveryDifferenceCounts)
{
    const std::vector<EntryDifference> cases = {
        {"history absent vs present and empty", [](Entry& e) { e.history.reset(); }},
        {"history order", [](Entry& e) { std::swap((*e.history)[0], (*e.history)[1]); }},
        {"expires absent vs false", [](Entry& e) { e.times.expires.reset(); }},
        {"creation absent", [](Entry& e) { e.times.creation.reset(); }},
        {"usage count", [](Entry& e) { e.times.usage_count = 1; }},
        {"custom data Bytes vs Text", [](Entry& e) {
             // The same two bytes as the text "ab", so the kind of the value is all that differs.
             e.custom_data["k"].value = CustomDataValue::from_bytes({'a', 'b'});
         }},
        {"custom data time", [](Entry& e) { e.custom_data["k"].last_modification = Timestamp::unix_epoch(); }},
        {"field protection", [](Entry& e) { e.fields["Title"] = Value::make_protected(SecretText("t")); }},
        {"tag order", [](Entry& e) { std::swap(e.tags[0], e.tags[1]); }},
        {"attachment", [](Entry& e) { e.attachments["a"] = 0; }},
        {"auto-type absent vs default", [](Entry& e) { e.auto_type = AutoType{}; }},
        {"quality check", [](Entry& e) { e.quality_check = false; }},
        {"icon", [](Entry& e) { e.icon = IconId::built_in(0); }},
    };
    const Entry base = base_entry();
    for (const auto& c : cases) {
        // Each case works on its own deep copy, so changes to the history cannot reach the base or
        // the next case.
        Entry changed = base.clone_deep();
        // Shows that the copy was equal before the change; without this, the inequality below
        // would prove nothing.
        ASSERT_EQ(changed, base) << c.what;
        c.change(changed);
        EXPECT_NE(changed, base) << c.what;
    }
}

// Fields form a map, so the order in which they were added carries no meaning, unlike tags,
// history and child lists.
TEST(EntryEquality, MapsCompareRegardlessOfInsertionOrder)
{
    Entry a;
    Entry b;
    a.fields.emplace("one", Value::make_unprotected("1"));
    a.fields.emplace("two", Value::make_unprotected("2"));
    b.fields.emplace("two", Value::make_unprotected("2"));
    b.fields.emplace("one", Value::make_unprotected("1"));
    EXPECT_EQ(a, b);
}

TEST(GroupEquality, ChildSetOrderCounts)
{
    const GroupId x = GroupId::new_v4();
    const GroupId y = GroupId::new_v4();
    Group a;
    Group b;
    a.groups = {x, y};
    b.groups = {y, x};
    EXPECT_NE(a, b);
    // Makes the two groups equal again, so that the time set below is the one remaining
    // difference.
    b.groups = {x, y};
    EXPECT_EQ(a, b);
    b.times.expires = false;
    EXPECT_NE(a, b);
}

TEST(OrderedIdSet, KeepsInsertionOrderAndUniqueness)
{
    const EntryId a = EntryId::new_v4();
    const EntryId b = EntryId::new_v4();
    const EntryId c = EntryId::new_v4();
    OrderedIdSet<EntryId> set;
    EXPECT_TRUE(set.insert(a));
    EXPECT_TRUE(set.insert(b));
    EXPECT_TRUE(set.insert(c));
    // A repeated id is refused and keeps its first place, as the list on the next line shows.
    EXPECT_FALSE(set.insert(a));
    EXPECT_EQ(set.ids(), (std::vector<EntryId>{a, b, c}));
    EXPECT_TRUE(set.erase(b));
    EXPECT_FALSE(set.erase(b));
    EXPECT_EQ(set.ids(), (std::vector<EntryId>{a, c}));
    EXPECT_FALSE(set.contains(b));
    // An id that was removed may come back, but it goes to the end and not to its old place: a, c,
    // b.
    EXPECT_TRUE(set.insert(b));
    EXPECT_EQ(set.ids(), (std::vector<EntryId>{a, c, b}));
}

// Of 200 ids, those at 0, 3, 6 up to 198 are kept, which is 67, and 133 are removed. With so many
// gaps, any clean-up inside the set must still leave the remaining ids in order.
TEST(OrderedIdSet, KeepsOrderAcrossManyRemovals)
{
    OrderedIdSet<EntryId> set;
    std::vector<EntryId> kept;
    for (int i = 0; i < 200; ++i) {
        const EntryId id = EntryId::new_v4();
        set.insert(id);
        if (i % 3 == 0)
            kept.push_back(id);
    }
    // The loop erases from the set while it walks the result of ids(), so that result must not be
    // disturbed by erase().
    for (const EntryId id : set.ids()) {
        if (std::find(kept.begin(), kept.end(), id) == kept.end()) {
            EXPECT_TRUE(set.erase(id));
        }
    }
    EXPECT_EQ(set.ids(), kept);
    EXPECT_EQ(set.size(), kept.size());
    // An insertion after the many removals must still land at the end, behind the ids that were
    // kept.
    const EntryId last = EntryId::new_v4();
    set.insert(last);
    kept.push_back(last);
    EXPECT_EQ(set.ids(), kept);

    OrderedIdSet<EntryId> same;
    for (const EntryId id : kept)
        same.insert(id);
    EXPECT_EQ(set, same);  // equality ignores removed slots
    // The last id is in one set and not in the other now, so the sets must differ although one of
    // them has many removed ids behind it.
    same.erase(last);
    EXPECT_NE(set, same);
}

TEST(Ids, DiagnosticFormsOfVersionsAndErrors)
{
    // One UUID serves both errors, as a group id and as an entry id, so the wording has to say
    // which kind is meant. The diagnostic form names the types; the message is a sentence for the
    // user.
    GroupId id = fixed_group_id(0xab);
    EXPECT_EQ(EntryVersion::current().debug_string(), "Current");
    EXPECT_EQ(EntryVersion::history(3).debug_string(), "History(3)");
    EXPECT_EQ(DuplicateGroupIdError{id}.debug_string(),
              "DuplicateGroupIdError(GroupId(abababab-abab-abab-abab-abababababab))");
    EXPECT_EQ(DuplicateEntryIdError{EntryId{id.uuid}}.message(),
              "an entry with ID abababab-abab-abab-abab-abababababab already exists in the database");
    EXPECT_EQ(DuplicateGroupIdError{id}.message(),
              "a group with ID abababab-abab-abab-abab-abababababab already exists in the database");
}

}  // namespace
}  // namespace kdbxmill
