/*
 * Exercises the database's pools of attachments and custom icons, which entries and groups refer
 * to by id while each pool item records its users. An entry's user record names a version, so the
 * current state and each history snapshot count separately. An attachment leaves the pool with its
 * last user, whereas a custom icon stays. Some tests work through the EntryMut and GroupMut
 * handles, others edit the maps directly and then bring the user records back in line. The fixture
 * checks the model's invariants after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/types/database.hpp"
#include "support/model_invariants.hpp"

namespace kdbxmill {
namespace {

class PoolsTest : public ::testing::Test {
protected:
    // Runs on whatever the test leaves behind. Unused attachments are not allowed, so a test that
    // edits attachment maps by hand must rebuild or release the users before it ends.
    void TearDown() override { EXPECT_TRUE(model_invariants_hold(db, {.allow_unused_attachments = false})); }

    // Reads the id back from the entry's current version, where the name must now be present.
    AttachmentId add(const EntryMut& entry, const std::string& name, std::vector<std::uint8_t> bytes = {1, 2})
    {
        entry.add_attachment(name, AttachmentData::make_plain(std::move(bytes)));
        return entry->attachments.at(name);
    }

    // The icon starts without users; tests link it to an entry or group themselves.
    CustomIconId pool_icon()
    {
        const CustomIconId id = CustomIconId::new_v4();
        db.custom_icons.emplace(id, CustomIcon{.id = id, .data = {0x89, 'P', 'N', 'G'}});
        return id;
    }

    // Must stay declared before entry, which is created from it: members are initialised in
    // declaration order.
    Database db{DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock()};
    EntryMut entry = db.root_group_mut().add_entry();
};

// Ids freed by a removal are reused before the range grows: with 0, 1 and 3 taken, the next
// attachment gets 2, not 4.
TEST_F(PoolsTest, NewAttachmentsTakeTheLowestFreeId)
{
    EXPECT_EQ(add(entry, "a"), 0u);
    EXPECT_EQ(add(entry, "b"), 1u);
    EXPECT_EQ(add(entry, "c"), 2u);
    EXPECT_EQ(add(entry, "d"), 3u);
    entry.remove_attachment("c");
    EXPECT_FALSE(db.attachments.contains(2));
    EXPECT_EQ(add(entry, "e"), 2u);
    entry.remove_attachment("a");
    EXPECT_EQ(add(entry, "f"), 0u);
}

// The pool doesn't merge equal contents, neither within one entry nor across two.
TEST_F(PoolsTest, EqualBytesStillMakeSeparateAttachments)
{
    const EntryMut other = db.root_group_mut().add_entry();
    const AttachmentId x = add(entry, "x", {7});
    const AttachmentId y = add(entry, "y", {7});
    const AttachmentId z = add(other, "x", {7});
    EXPECT_EQ(db.attachments.size(), 3u);
    EXPECT_NE(x, y);
    EXPECT_NE(y, z);
}

// Holds copies of the contents, since the test looks at them after the blocks were given back. It
// is global because the observer receives no context argument.
std::vector<std::vector<std::uint8_t>> released_pool_blocks;
void record_pool_release(const std::uint8_t* block, std::size_t capacity)
{
    released_pool_blocks.emplace_back(block, block + capacity);
}

// Replacing "key" removes the old attachment under its alias too, while the unrelated one keeps
// its id.
TEST_F(PoolsTest, ReplacingANameDropsTheOldAttachmentAndItsOtherNames)
{
    entry.add_attachment("key", AttachmentData::make_protected(SecretBytes(std::string_view("secret key"))));
    const AttachmentId old = entry->attachments.at("key");
    // Gives the same pool id a second name without going through add_attachment.
    entry->attachments["alias"] = old;
    const AttachmentId unrelated = add(entry, "unrelated");

    // The observer is installed only around the replacement, so the recorded blocks come from that
    // step alone.
    released_pool_blocks.clear();
    secret_testing::set_release_observer(record_pool_release);
    const AttachmentId fresh = add(entry, "key", {3});
    secret_testing::set_release_observer(nullptr);

    EXPECT_EQ(entry->attachments, (AttachmentMap{{"key", fresh}, {"unrelated", unrelated}}));
    EXPECT_FALSE(db.attachments.contains(old));
    // One block of 10 bytes, the length of "secret key", already zeroed when released.
    ASSERT_EQ(released_pool_blocks.size(), 1u);
    EXPECT_EQ(released_pool_blocks[0].size(), 10u);
    EXPECT_TRUE(std::ranges::all_of(released_pool_blocks[0], [](std::uint8_t b) { return b == 0; }));
}

// The snapshot shares the old id with the current version. Replacing the name takes away only the
// current user, so history(0) keeps the attachment alive.
TEST_F(PoolsTest, ReplacedAttachmentStaysWhileAnotherVersionHoldsIt)
{
    const AttachmentId old = add(entry, "doc");
    entry.push_history();
    const AttachmentId fresh = add(entry, "doc");
    EXPECT_NE(old, fresh);
    EXPECT_EQ(db.attachments.at(old).users, (EntryUsers{{entry.id(), EntryVersion::history(0)}}));
}

// New snapshots go to the front of the history, so after three pushes index 2 is the oldest.
TEST_F(PoolsTest, RemovingFromCurrentKeepsTheHistoryUser)
{
    const AttachmentId id = add(entry, "doc");
    entry.push_history();
    entry.push_history();
    entry.push_history();
    // Only the oldest version keeps the name.
    (*entry->history)[0].attachments.clear();
    (*entry->history)[1].attachments.clear();
    // The two clears above bypassed the pool, whose user list must be brought in line before the
    // removal is tested.
    rebuild_attachment_users(db, entry.id(), {id});

    entry.remove_attachment("doc");
    ASSERT_TRUE(db.attachments.contains(id));
    EXPECT_EQ(db.attachments.at(id).users, (EntryUsers{{entry.id(), EntryVersion::history(2)}}));
}

// Names are case-sensitive: "DOC" doesn't match "doc", and the whole database must equal the copy
// taken before.
TEST_F(PoolsTest, RemovingAnUnknownNameChangesNothing)
{
    add(entry, "doc");
    const Database before = db.clone_deep();
    entry.remove_attachment("DOC");
    EXPECT_EQ(db, before);
}

// The snapshot uses ids 5 and 2, the current version 5 and 9. The shared 5 must be listed once and
// the result sorted, giving 2, 5, 9; an unknown entry gives an empty list.
TEST_F(PoolsTest, RekeyListsEveryVersionsIdsOnceAscending)
{
    for (const AttachmentId id : {5u, 2u, 9u})
        db.attachments.emplace(id, Attachment{AttachmentData::make_plain({1}), {}, id});
    entry->attachments = {{"a", 5}, {"b", 2}};
    entry.push_history();
    entry->attachments = {{"c", 5}, {"d", 9}};
    // These attachments were put in the pool without users, so their records are built here.
    rebuild_attachment_users(db, entry.id(), rekey_attachment_users(db, entry.id()));

    EXPECT_EQ(rekey_attachment_users(db, entry.id()), (std::vector<AttachmentId>{2, 5, 9}));
    EXPECT_TRUE(rekey_attachment_users(db, EntryId::new_v4()).empty());
}

// Passing an id twice must not add its users twice: there are two, the current version and one
// snapshot.
TEST_F(PoolsTest, RebuildWithARepeatedIdEqualsRebuildOnce)
{
    const AttachmentId id = add(entry, "doc");
    entry.push_history();
    db.attachments.at(id).users.clear();

    Database twice = db.clone_deep();
    rebuild_attachment_users(db, entry.id(), {id});
    rebuild_attachment_users(twice, entry.id(), {id, id});
    EXPECT_EQ(twice, db);
    EXPECT_EQ(db.attachments.at(id).users.size(), 2u);
}

TEST_F(PoolsTest, ReleaseRemovesTheAttachmentWithItsLastUser)
{
    const AttachmentId id = add(entry, "doc");
    // Empties only the entry's side, leaving the pool's user record for attachment_release to
    // remove.
    entry->attachments.clear();
    attachment_release(db, entry.id(), id);
    EXPECT_FALSE(db.attachments.contains(id));
    attachment_release(db, entry.id(), id);  // an id the pool lacks changes nothing
}

// A failed set_custom_icon isn't a no-op: it clears the icon the version had, custom or built-in,
// and takes the entry off the previous icon's users.
TEST_F(PoolsTest, UnknownCustomIconLeavesTheVersionWithoutIcon)
{
    const CustomIconId known = pool_icon();
    const CustomIconId unknown = CustomIconId::new_v4();
    ASSERT_TRUE(entry.set_custom_icon(known));

    const auto result = entry.set_custom_icon(unknown);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), UnknownCustomIconIdError{unknown});
    EXPECT_FALSE(entry->icon);
    EXPECT_TRUE(db.custom_icons.at(known).entry_users.empty());

    entry->icon = IconId::built_in(3);
    EXPECT_FALSE(entry.set_custom_icon(unknown));
    EXPECT_FALSE(entry->icon);
}

// Unlike attachments, an icon without users remains in the pool. The last lines show that
// release_custom_icon clears a built-in icon as well.
TEST_F(PoolsTest, ReleasingTheLastIconUserKeepsTheIcon)
{
    const CustomIconId icon = pool_icon();
    ASSERT_TRUE(entry.set_custom_icon(icon));
    EXPECT_EQ(entry->icon, IconId::custom(icon));
    EXPECT_EQ(db.custom_icons.at(icon).entry_users, (EntryUsers{{entry.id(), EntryVersion::current()}}));

    entry.release_custom_icon();
    EXPECT_FALSE(entry->icon);
    ASSERT_TRUE(db.custom_icons.contains(icon));
    EXPECT_TRUE(db.custom_icons.at(icon).entry_users.empty());

    entry->icon = IconId::built_in(12);
    entry.release_custom_icon();
    EXPECT_FALSE(entry->icon);
}

// Two handles address different versions of one entry. Both register as users of the icon, and
// releasing through the archived one must leave the current user in place.
TEST_F(PoolsTest, IconUsersAreVersionExact)
{
    const CustomIconId icon = pool_icon();
    entry.push_history();
    const EntryMut archived(db, entry.id(), EntryVersion::history(0));
    ASSERT_TRUE(archived.set_custom_icon(icon));
    ASSERT_TRUE(entry.set_custom_icon(icon));
    archived.release_custom_icon();
    EXPECT_EQ(db.custom_icons.at(icon).entry_users, (EntryUsers{{entry.id(), EntryVersion::current()}}));
}

TEST_F(PoolsTest, GroupSetIconReleasesTheCustomIcon)
{
    const CustomIconId icon = pool_icon();
    const GroupMut group = db.root_group_mut().add_group();
    // The link is made by hand, so both ends have to be set: the group's icon and the icon's
    // group_users.
    group->icon = IconId::custom(icon);
    db.custom_icons.at(icon).group_users.insert(group.id());

    group.set_icon(48);
    EXPECT_EQ(group->icon, IconId::built_in(48));
    EXPECT_TRUE(db.custom_icons.at(icon).group_users.empty());
    group.release_custom_icon();
    EXPECT_FALSE(group->icon);
}

}  // namespace
}  // namespace kdbxmill
