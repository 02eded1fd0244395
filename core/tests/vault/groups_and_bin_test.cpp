// Group edits and the recycle bin, made through the change protocol and checked in the saved file.

#include <gtest/gtest.h>

#include "support/open_vault_probe.hpp"
#include "support/vault_on_disk.hpp"
#include "vault/open/change.hpp"
#include "vault/edit/group_edit.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::GroupId;
using kdbxmill::Result;

// Every test starts from a vault opened on a fresh disk fixture. Edits go through change(), which
// saves them, and the results are mostly read from disk.reopened(), so that they are known to have
// reached the file and not just the model in memory.
class GroupsAndBinTest : public ::testing::Test {
protected:
    GroupsAndBinTest() : vault(disk.open()) {}

    // Each change a second after the last, so that every save names a backup copy of its own.
    template <class Change>
    auto change(Change&& body)
    {
        // now() reads this same clock, so after a change it still gives that change's time, until
        // the next one moves it on.
        disk.clock.advance(std::chrono::seconds(1));
        return with_change(vault, std::forward<Change>(body));
    }
    // Moves the item into the recycle bin, as the deletion commands do; answers the bin.
    Result<GroupId, VaultError> delete_entry_into_bin(kdbxmill::EntryId entry)
    {
        // Making the bin and moving the entry happen in one change, so a single save holds both.
        return change([&](Database& db) -> Result<GroupId, VaultError> {
            const GroupId bin = ensure_recycle_bin(db, disk.clock);
            // The history copy is pushed before the move. EXPECT is used because ASSERT returns
            // without a value, which a lambda with a result type does not allow.
            EXPECT_TRUE(kdbxmill::EntryMut(db, entry).push_history().move_to(bin));
            return bin;
        });
    }
    // Cut to whole seconds, to compare equal with the times read back from the file.
    kdbxmill::Timestamp now() const { return disk.clock.now().whole_seconds(); }

    // Declared before the vault, because members are built in this order and the vault is opened
    // from the disk.
    testing::VaultOnDisk disk;
    OpenVault vault;
};

TEST_F(GroupsAndBinTest, TheFirstDeletionMakesTheRecycleBinAndRecordsIt)
{
    const kdbxmill::EntryId entry = testing::first_entry(vault.database());
    const auto bin = delete_entry_into_bin(entry);
    ASSERT_TRUE(bin) << bin.error().message();

    const Database db = disk.reopened();
    const kdbxmill::Group& group = db.groups.at(*bin);
    EXPECT_EQ(group.name, "Recycle Bin");
    EXPECT_EQ(group.icon, kdbxmill::IconId::built_in(43));
    EXPECT_EQ(group.enable_auto_type, false);
    EXPECT_EQ(group.enable_searching, false);
    EXPECT_EQ(group.parent, db.root);
    // The bin is appended after the groups the root already had.
    EXPECT_EQ(db.root_group()->groups.ids().back(), *bin);
    EXPECT_EQ(group.times, kdbxmill::Times::for_new_item(now()));
    EXPECT_EQ(db.meta.recycle_bin_enabled, true);
    EXPECT_EQ(db.meta.recycle_bin_uuid, *bin);
    // The Meta's time for the bin is that of the change which made it.
    EXPECT_EQ(db.meta.recycle_bin_changed, now());
    EXPECT_EQ(db.entries.at(entry).parent, *bin);
    // The library's own stamp of the move comes from the vault's clock too.
    EXPECT_EQ(db.entries.at(entry).times.location_changed, now());
}

TEST_F(GroupsAndBinTest, LaterDeletionsFindTheSameBinAndADeletionFromItIsFinal)
{
    const kdbxmill::EntryId first = testing::first_entry(vault.database());
    const GroupId work = testing::work_group(vault.database());
    const GroupId bin = delete_entry_into_bin(first).value();
    // Kept now because the next change moves the clock; the bin's recorded time must still equal
    // this one afterwards.
    const kdbxmill::Timestamp made = now();
    // Counted once the bin exists, so an equal count later shows that no second bin was made.
    const std::size_t groups = vault.database().groups.size();

    // A group deleted into the bin, with the Meta's flag switched off: the bin is found all the same.
    const auto moved = change([&](Database& db) -> Result<void, VaultError> {
        // Switched off before the call, so that ensure_recycle_bin has to go by the recorded id
        // and not by the flag. It must not switch the flag on again either, as the reopened file
        // shows.
        db.meta.recycle_bin_enabled = false;
        EXPECT_EQ(ensure_recycle_bin(db, disk.clock), bin);
        EXPECT_TRUE(kdbxmill::GroupMut(db, work).move_to(bin));
        return {};
    });
    ASSERT_TRUE(moved);
    Database db = disk.reopened();
    EXPECT_EQ(db.groups.size(), groups);
    EXPECT_EQ(db.groups.at(work).parent, bin);
    // The move stamps the group that moved, while the bin's own recorded time stays as it was.
    EXPECT_EQ(db.groups.at(work).times.location_changed, now());
    EXPECT_EQ(db.meta.recycle_bin_changed, made);
    EXPECT_EQ(db.meta.recycle_bin_enabled, false);

    // What lies in the bin is deleted for good, with a deletion record.
    ASSERT_TRUE(change([&](Database& db) -> Result<void, VaultError> {
        // Deletes the entry outright instead of moving it, so it leaves the entries and its uuid
        // appears among the deleted objects with the time of this change.
        kdbxmill::EntryMut(db, first).push_history().delete_entry();
        return {};
    }));
    db = disk.reopened();
    EXPECT_FALSE(db.entries.contains(first));
    EXPECT_EQ(db.deleted_objects.at(first.uuid), now());
}

TEST_F(GroupsAndBinTest, ARecordedBinMissingFromTheTreeIsMadeAnew)
{
    const GroupId gone = delete_entry_into_bin(testing::first_entry(vault.database())).value();
    ASSERT_TRUE(change([&](Database& db) -> Result<void, VaultError> {
        db.remove_group_tree(gone);
        // Written after the removal, so that the saved Meta names a group absent from the tree
        // whatever the removal did to this field.
        db.meta.recycle_bin_uuid = gone;  // the Meta still names it
        return {};
    }));
    // ensure_recycle_bin returns a plain id, and the change body has to return a Result, hence the
    // wrapping.
    const auto made = change([&](Database& db) { return Result<GroupId, VaultError>(ensure_recycle_bin(db, disk.clock)); });
    ASSERT_TRUE(made);
    // The new bin gets an id of its own; the recorded one is replaced, not used again.
    EXPECT_NE(*made, gone);
    const Database db = disk.reopened();
    EXPECT_EQ(db.meta.recycle_bin_uuid, *made);
    EXPECT_EQ(db.meta.recycle_bin_changed, now());
    EXPECT_EQ(db.groups.at(*made).name, "Recycle Bin");
    EXPECT_FALSE(db.groups.contains(gone));
}

TEST_F(GroupsAndBinTest, GroupEditsWriteWhatIsPresentAndStampNothing)
{
    const GroupId work = testing::work_group(vault.database());
    // Taken before the edit. The clock moves on a second with the change, so a stamp made by the
    // edit would show up as a difference.
    const kdbxmill::Times times = vault.database().groups.at(work).times;
    // The name is left unset here, so the group must still be called "Work" afterwards.
    GroupEdit first;
    first.notes = "kept for later";
    first.icon = 7;
    ASSERT_TRUE(change([&](Database& db) {
        apply_group_edit(kdbxmill::GroupMut(db, work), first);
        return Result<void, VaultError>{};
    }));
    Database db = disk.reopened();
    EXPECT_EQ(db.groups.at(work).name, "Work");
    EXPECT_EQ(db.groups.at(work).notes, "kept for later");
    EXPECT_EQ(db.groups.at(work).icon, kdbxmill::IconId::built_in(7));
    EXPECT_EQ(db.groups.at(work).times, times);

    GroupEdit second;
    // An empty text counts as present, with different results: the name becomes empty, while the
    // notes are removed altogether. The icon is not set in this edit and stays 7.
    second.name = "";
    second.notes = "";
    ASSERT_TRUE(change([&](Database& db) {
        apply_group_edit(kdbxmill::GroupMut(db, work), second);
        return Result<void, VaultError>{};
    }));
    db = disk.reopened();
    EXPECT_EQ(db.groups.at(work).name, "");
    EXPECT_FALSE(db.groups.at(work).notes);
    EXPECT_EQ(db.groups.at(work).icon, kdbxmill::IconId::built_in(7));
}

TEST_F(GroupsAndBinTest, AGroupEditReleasesACustomIcon)
{
    const GroupId work = testing::work_group(vault.database());
    const kdbxmill::CustomIconId icon = kdbxmill::CustomIconId::new_v4();
    // Both ends of the link are set by hand: the icon lists the group as a user, and the group
    // points to the icon. This test works on the model in memory and saves nothing.
    testing::database_of(vault).custom_icons.emplace(icon, kdbxmill::CustomIcon{.id = icon, .data = {1, 2, 3}, .group_users = {work}});
    testing::database_of(vault).groups.at(work).icon = kdbxmill::IconId::custom(icon);
    GroupEdit edit;
    edit.icon = 3;
    apply_group_edit(kdbxmill::GroupMut(testing::database_of(vault), work), edit);
    EXPECT_EQ(vault.database().groups.at(work).icon, kdbxmill::IconId::built_in(3));
    // Holds whether the icon was removed entirely or only lost this user. The contains check comes
    // first because at() throws for a missing icon.
    EXPECT_FALSE(vault.database().custom_icons.contains(icon) && vault.database().custom_icons.at(icon).group_users.contains(work));
}

}  // namespace
}  // namespace tarnwick::vault
