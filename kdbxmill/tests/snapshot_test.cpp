// Snapshots share the database's records until one side writes one: a change never shows in the
// snapshot, and a change of one record copies that record alone.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/types/database.hpp"
#include "support/model_invariants.hpp"

namespace kdbxmill {
namespace {

// The keys under which `live` holds a record that `snapshot` does not share (changed ones and new
// ones), in order.
template <class Map>
auto unshared(const Map& live, const Map& snapshot)
{
    // The set orders the keys whatever order the map iterates in, so the result compares directly
    // with an expected set. Keys that `snapshot` alone holds are not visited: a deleted record
    // leaves no trace here.
    std::set<typename Map::key_type> keys;
    for (const auto& [key, record] : live)
        if (!live.shares(snapshot, key))
            keys.insert(key);
    return keys;
}

// Public: the cases of the table below reach the fixture through a reference.
class SnapshotTest : public ::testing::Test {
public:
    SnapshotTest()
    {
        db.root_group_mut()->name = "Root";
        const GroupMut first = db.root_group_mut().add_group();
        first->name = "Mail";
        mail = first.id();
        other = db.root_group_mut().add_group().id();
        icon = CustomIconId::new_v4();
        db.custom_icons.emplace(icon, CustomIcon{.id = icon, .data = {1, 2}});
        // Entries 0 to 2 go into the Mail group and 3 to 5 into the other one, so ids[0] and
        // ids[4] below stand for entries of different groups.
        for (int n = 0; n < 6; ++n) {
            const EntryMut entry = (n < 3 ? first : *db.group_mut(other)).add_entry();
            entry->fields.insert_or_assign("Title", Value::make_unprotected("Entry " + std::to_string(n)));
            entry->fields.insert_or_assign("Password", Value::make_protected(SecretText("pw " + std::to_string(n))));
            // The write goes to the current version, whose title then reads "Now 1" for n = 1. The
            // attachment comes after this push, so the version pushed here does not use it.
            entry.push_history()->fields.insert_or_assign("Title", Value::make_unprotected("Now " + std::to_string(n)));
            entry.add_attachment("file", AttachmentData::make_protected(SecretBytes(std::string_view("bytes"))));
            ids.push_back(entry.id());
        }
        EXPECT_TRUE(EntryMut(db, ids[4]).set_custom_icon(icon));
        first->last_top_visible_entry = ids[0];
    }

    Database db{DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock()};
    GroupId mail;
    GroupId other;
    CustomIconId icon;
    std::vector<EntryId> ids;
};

TEST_F(SnapshotTest, ASnapshotIsEqualAndSharesEveryRecordWithoutCopyingOne)
{
    const std::uint64_t copies = cow_record_copies();
    const Database snapshot = db.snapshot();
    EXPECT_TRUE(snapshot == db);
    EXPECT_TRUE(unshared(db.entries, snapshot.entries).empty());
    EXPECT_TRUE(unshared(db.groups, snapshot.groups).empty());
    EXPECT_TRUE(unshared(db.attachments, snapshot.attachments).empty());
    EXPECT_TRUE(unshared(db.custom_icons, snapshot.custom_icons).empty());
    // Equal addresses prove that both maps hold one object. std::as_const selects the const at(),
    // because the non-const one gives write access and would first give `db` a record of its own.
    EXPECT_EQ(&snapshot.entries.at(ids[0]), &std::as_const(db).entries.at(ids[0]));

    // Reading through the non-const database copies nothing: lookups, iteration, handles.
    std::size_t fields = 0;
    for (const auto& [id, entry] : db.entries)
        fields += entry.fields.size();
    for (const auto& [id, group] : db.groups)
        fields += group.entries.size();
    EXPECT_GT(fields, 0u);
    EXPECT_TRUE(db.entries.find(ids[1]) != db.entries.end());
    EXPECT_EQ(db.entry(ids[1]).value()->get("Title"), "Now 1");
    EXPECT_EQ(cow_record_copies(), copies);
    EXPECT_TRUE(unshared(db.entries, snapshot.entries).empty());
}

TEST_F(SnapshotTest, ACloneSharesNothing)
{
    const Database clone = db.clone_deep();
    EXPECT_TRUE(clone == db);
    EXPECT_EQ(unshared(clone.entries, db.entries).size(), db.entries.size());
    EXPECT_EQ(unshared(clone.groups, db.groups).size(), db.groups.size());
    EXPECT_EQ(unshared(clone.attachments, db.attachments).size(), db.attachments.size());
    EXPECT_EQ(unshared(clone.custom_icons, db.custom_icons).size(), db.custom_icons.size());
    // Different buffers show that the secret text itself was duplicated, and not just the record
    // around it.
    EXPECT_NE(clone.entries.at(ids[0]).get("Password")->data(), db.entries.at(ids[0]).get("Password")->data());
}

// What a case expects to find after its change. The sets list records written or created, not
// those removed, and are compared with the results of unshared().
struct Unshared {
    std::set<EntryId> entries;
    std::set<GroupId> groups;
    std::set<AttachmentId> attachments;
    std::set<CustomIconId> custom_icons;
    std::size_t copies;  // of records the snapshot holds; new records are not copies
};

TEST_F(SnapshotTest, AChangeNeverShowsInTheSnapshotAndCopiesOnlyWhatItChanges)
{
    // Two functions, because `expected` runs after `change` and can look up the IDs of records
    // that the change created.
    struct Case {
        const char* name;
        std::function<void(SnapshotTest&)> change;
        std::function<Unshared(const SnapshotTest&)> expected;
    };
    const std::vector<Case> cases = {
        {"a field of an entry",
         [](SnapshotTest& t) {
             (*t.db.entry_mut(t.ids[1]))->fields.insert_or_assign("UserName", Value::make_unprotected("me"));
         },
         [](const SnapshotTest& t) {
             return Unshared{{t.ids[1]}, {}, {}, {}, 1};
         }},
        // The entry's attachment gains the pushed version as a user.
        {"a history push", [](SnapshotTest& t) { t.db.entry_mut(t.ids[2])->push_history(); },
         [](const SnapshotTest& t) {
             return Unshared{{t.ids[2]}, {}, {t.db.entries.at(t.ids[2]).attachments.at("file")}, {}, 2};
         }},
        {"a move", [](SnapshotTest& t) { ASSERT_TRUE(EntryEditGuard(t.db, t.ids[0]).move_to(t.other)); },
         [](const SnapshotTest& t) {
             // Three records are written: the entry, the group it leaves and the group it joins.
             return Unshared{{t.ids[0]}, {t.mail, t.other}, {}, {}, 3};
         }},
        {"a deletion", [](SnapshotTest& t) { EntryEditGuard(t.db, t.ids[0]).delete_entry(); },
         // The group that listed it and named it as its top visible entry; its attachment goes.
         [](const SnapshotTest& t) {
             // The entry and its attachment are erased without being copied first, so the one copy
             // is the Mail group's.
             return Unshared{{}, {t.mail}, {}, {}, 1};
         }},
        {"the deletion of an entry showing a custom icon",
         [](SnapshotTest& t) { EntryEditGuard(t.db, t.ids[4]).delete_entry(); },
         [](const SnapshotTest& t) {
             // The icon stays in the database but its record is written too, so the copies are the
             // group and the icon.
             return Unshared{{}, {t.other}, {}, {t.icon}, 2};
         }},
        {"an attachment added",
         [](SnapshotTest& t) { t.db.entry_mut(t.ids[3])->add_attachment("more", AttachmentData::make_plain({9})); },
         [](const SnapshotTest& t) {
             // The new attachment counts as unshared but not as a copy, which leaves the entry as
             // the one copy.
             const AttachmentId added = t.db.entries.at(t.ids[3]).attachments.at("more");
             return Unshared{{t.ids[3]}, {}, {added}, {}, 1};
         }},
        {"a group renamed", [](SnapshotTest& t) { t.db.group_mut(t.other).value()->name = "Renamed"; },
         [](const SnapshotTest& t) {
             return Unshared{{}, {t.other}, {}, {}, 1};
         }},
        {"a custom icon added and shown",
         [](SnapshotTest& t) {
             const CustomIconId added = CustomIconId::new_v4();
             t.db.custom_icons.emplace(added, CustomIcon{.id = added, .data = {3}});
             ASSERT_TRUE(t.db.entry_mut(t.ids[5]).value().set_custom_icon(added));
         },
         [](const SnapshotTest& t) {
             // The change makes up the icon's ID, so it is read back from the entry. The new icon
             // is unshared without being a copy.
             return Unshared{{t.ids[5]}, {}, {}, {*custom_icon_of(t.db.entries.at(t.ids[5]).icon)}, 1};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotTest& t = *this;
        // A deep clone serves as the witness: it shares no record with `db`, so a write leaking
        // through a shared record would alter the snapshot but not this.
        const Database before = db.clone_deep();
        const Database snapshot = db.snapshot();
        // Read after the clone and the snapshot are made, so that only the change is counted.
        const std::uint64_t copies = cow_record_copies();
        c.change(t);
        const std::uint64_t made = cow_record_copies() - copies;
        EXPECT_FALSE(db == before);
        EXPECT_TRUE(snapshot == before);
        EXPECT_TRUE(model_invariants_hold(db));
        const Unshared expected = c.expected(t);
        EXPECT_EQ(unshared(db.entries, snapshot.entries), expected.entries);
        EXPECT_EQ(unshared(db.groups, snapshot.groups), expected.groups);
        EXPECT_EQ(unshared(db.attachments, snapshot.attachments), expected.attachments);
        EXPECT_EQ(unshared(db.custom_icons, snapshot.custom_icons), expected.custom_icons);
        EXPECT_EQ(made, expected.copies);
        // Each case starts from the same content under the same IDs, so `ids` stays valid and the
        // order of the cases does not matter.
        db = before.clone_deep();
    }
}

TEST_F(SnapshotTest, ASnapshotPutBackIsTheDatabaseBefore)
{
    const Database before = db.clone_deep();
    Database snapshot = db.snapshot();
    db.entry_mut(ids[1])->push_history()->fields.insert_or_assign("Title", Value::make_unprotected("Changed"));
    // This takes entries 3 to 5 with it, so the write to ids[5] at the end works only if the
    // snapshot brought them back.
    db.remove_group_tree(other);
    db.meta.database_name = "Renamed";
    // Moving leaves no second holder of the records. With a copy, `snapshot` would go on sharing
    // them and the write below would copy one.
    db = std::move(snapshot);
    EXPECT_TRUE(db == before);
    EXPECT_TRUE(model_invariants_hold(db));
    // The records put back are the database's own again: writing one copies nothing.
    const std::uint64_t copies = cow_record_copies();
    db.entry_mut(ids[5]).value()->tags.push_back("tag");
    EXPECT_EQ(cow_record_copies(), copies);
}

TEST(CowMapTest, EitherCopyWritesWithoutTheOtherSeeingIt)
{
    CowMap<int, std::string> a;
    a.emplace(1, "one");
    a.emplace(2, "two");
    CowMap<int, std::string> b = a;
    // The maps share keys 1 and 2 here. Each non-const access gives the writing map its own
    // record, and the new key 3 and the erased key 2 stay within one map.
    b.at(1) += "!";
    a[2] += "?";
    a[3] = "three";
    b.erase(2);
    EXPECT_EQ(std::as_const(a).at(1), "one");
    EXPECT_EQ(std::as_const(a).at(2), "two?");
    EXPECT_EQ(std::as_const(b).at(1), "one!");
    EXPECT_FALSE(b.contains(2));
    EXPECT_FALSE(b.contains(3));
    EXPECT_FALSE(a == b);

    // Writing every record copies the shared ones only.
    CowMap<int, std::string> c = a;
    // `c` shares keys 1 to 3 with `a` and owns key 4 alone, so writing all four makes three
    // copies.
    c.emplace(4, "four");
    const std::uint64_t copies = cow_record_copies();
    c.each_mut([](int, std::string& text) { text += "."; });
    EXPECT_EQ(cow_record_copies() - copies, 3u);
    EXPECT_EQ(std::as_const(a).at(1), "one");
    EXPECT_EQ(std::as_const(c).at(4), "four.");

    // Equal records compare equal whether shared or not.
    CowMap<int, std::string> d = a.clone_deep();
    EXPECT_TRUE(d == a);
    EXPECT_FALSE(d.shares(a, 1));
    d.find(1)->second = "uno";
    EXPECT_FALSE(d == a);
    EXPECT_EQ(erase_if(d, [](const auto& item) { return item.second == "uno"; }), 1u);
    EXPECT_FALSE(d.contains(1));
    EXPECT_TRUE(a.contains(1));
}

}  // namespace
}  // namespace kdbxmill
