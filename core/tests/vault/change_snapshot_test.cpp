// Whatever way a change fails, the database the change protocol puts back is exactly the one
// before it: equal in full, and what a save of it writes opens as what a save before would have.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/fault_plan.hpp"
#include "support/open_vault_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "format/keys/key_clone.hpp"
#include "vault/edit/entry_edit.hpp"
#include "vault/open/change.hpp"
#include "vault/open/key_source.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::Result;
using system::FileOp;
using testing::password_key;

// The database as its saved file holds it: encoded as a save encodes it, then opened again.
Database saved_contents(const Database& db, const OpenVault& vault)
{
    // Works on a deep clone, because the version set next must not show up in the database under
    // comparison.
    Database copy = db.clone_deep();
    copy.config.version = kdbxmill::DatabaseVersion::kdb4(1);
    std::vector<std::uint8_t> bytes;
    // The key is cloned for each use, so the vault keeps its own for later saves.
    EXPECT_TRUE(copy.save(bytes, kdbxmill::clone_key(vault.key())));
    return Database::parse(bytes, kdbxmill::clone_key(vault.key()), kdbxmill::system_clock()).value();
}

// Everything the restore must bring back: history, an attachment, a deletion record, metadata,
// more than one group and entry.
Result<void, VaultError> enrich(Database& db)
{
    db.meta.database_name = "Snapshots";
    db.meta.custom_data.insert_or_assign("Plugin", kdbxmill::CustomDataItem{kdbxmill::CustomDataValue::from_text("value"), std::nullopt});
    const kdbxmill::GroupMut group = db.root_group_mut().add_group();
    group->name = "Private";
    for (int n = 0; n < 3; ++n) {
        const kdbxmill::EntryMut entry = group.add_entry();
        entry->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected("Entry " + std::to_string(n)));
        entry->fields.insert_or_assign("Password", kdbxmill::Value::make_protected(kdbxmill::SecretText("pw")));
        // The title is replaced in the archived version only, so history and current entry differ
        // and a mix-up of the two would show.
        entry.push_history()->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected("Older"));
        entry.add_attachment("note.txt", kdbxmill::AttachmentData::make_plain({1, 2, 3}));
    }
    // Added only to be deleted again: the entry is gone, but the record of its deletion stays and
    // has to survive a restore.
    const kdbxmill::EntryId doomed = group.add_entry().id();
    kdbxmill::EntryEditGuard(db, doomed).delete_entry();
    return {};
}

// A change that touches a bit of everything before it fails.
Result<void, VaultError> half_done(Database& db)
{
    // Goes through metadata, groups, entries and history, so that a restore which forgets one of
    // them is noticed. The entry that gets a new history version is the one removed right after,
    // as both lines take the first in the map.
    testing::set_first_title(db, "Half done");
    db.meta.database_name = "Renamed";
    db.root_group_mut().add_group()->name = "Stray";
    const kdbxmill::EntryId some = db.entries.begin()->first;
    db.entry_mut(some)->push_history();
    db.remove_entry(db.entries.begin()->first);
    return kdbxmill::fail(VaultError{VaultError::Message{"the edit is refused"}});
}

// Succeeds as an edit, so a failure of the change around it can only come from the save.
Result<void, VaultError> retitle(Database& db)
{
    testing::set_first_title(db, "Saved, not kept");
    return {};
}

class ChangeSnapshotTest : public ::testing::Test {
protected:
    // Writes the starting file before a test body opens it.
    ChangeSnapshotTest() { testing::write_database(database(), testing::small_database()); }
    std::filesystem::path database() const { return dir / "Passwords.kdbx"; }

    testing::TempDir dir;
};

// One way to fail: the fault to arm, the edit to run, and how the error text must begin.
struct FailedChange {
    const char* name;
    std::function<void(testing::FaultPlan&)> faults;  // set up after the first, successful change
    std::function<Result<void, VaultError>(Database&)> change;
    std::string error_start;
};

TEST_F(ChangeSnapshotTest, EachWayAChangeFailsPutsBackExactlyTheDatabaseBefore)
{
    // The first case fails within the edit and needs no fault. The others fail at successive steps
    // of the save: writing the temporary file, flushing it, and renaming it over the database.
    const std::vector<FailedChange> cases = {
        {"the change itself", [](testing::FaultPlan&) {}, half_done, "the edit is refused"},
        {"writing the file", [](testing::FaultPlan& plan) { plan.fail(FileOp::Write, ".tmp", ENOSPC); }, retitle,
         "No space left on device"},
        {"flushing the file", [](testing::FaultPlan& plan) { plan.fail(FileOp::Sync, ".tmp", EIO); }, retitle,
         "Input/output error"},
        {"renaming it into place", [](testing::FaultPlan& plan) { plan.fail(FileOp::Rename, ".tmp", EXDEV); }, retitle,
         "Invalid cross-device link"},
    };
    for (const FailedChange& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh file, because the successful change of the case before has
        // been saved into it.
        testing::write_database(database(), testing::small_database());
        // Declared before the vault, which holds a pointer to its operations and so must be
        // destroyed first.
        testing::FaultPlan plan;
        OpenVault vault = OpenVault::open(database(), password_key(), VaultSeams{&plan.ops()}).value();
        ASSERT_TRUE(with_change(vault, enrich));

        // A deep clone shares no records with the vault, so a stray write to a record cannot
        // change both sides of the comparison alike.
        const Database before = vault.database().clone_deep();
        const Database before_saved = saved_contents(before, vault);
        const std::string file = testing::read_text(database());
        // Armed only now, as the successful change above also saves through these operations.
        c.faults(plan);
        const auto failed = with_change(vault, c.change);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().message().starts_with(c.error_start)) << failed.error().message();
        // Three separate promises: the database in memory is equal, a later save of it would write
        // the same contents, and the file on disk was not touched.
        EXPECT_TRUE(vault.database() == before);
        EXPECT_TRUE(saved_contents(vault.database(), vault) == before_saved);
        EXPECT_EQ(testing::read_text(database()), file);
    }
}

TEST_F(ChangeSnapshotTest, AFailedChangeAfterAnotherFailedOnePutsBackTheSameDatabase)
{
    OpenVault vault = OpenVault::open(database(), password_key()).value();
    ASSERT_TRUE(with_change(vault, enrich));
    const Database before = vault.database().clone_deep();
    ASSERT_FALSE(with_change(vault, half_done));
    // The second failure starts from the state the first one restored, so a snapshot used up or
    // damaged by the first would show here.
    ASSERT_FALSE(with_change(vault, half_done));
    EXPECT_TRUE(vault.database() == before);
    EXPECT_TRUE(saved_contents(vault.database(), vault) == saved_contents(before, vault));
}

TEST_F(ChangeSnapshotTest, AChangeFailingAfterAReloadPutsBackTheReloadedDatabase)
{
    OpenVault vault = OpenVault::open(database(), password_key()).value();
    // Opened before the first change is saved, so its own change below also starts from an
    // outdated copy.
    OpenVault other = OpenVault::open(database(), password_key()).value();
    ASSERT_TRUE(with_change(vault, enrich));
    ASSERT_TRUE(with_change(other, [](Database& db) {
        db.root_group_mut().add_group()->name = "Made elsewhere";
        return Result<void, VaultError>{};
    }));
    // The file has moved on since this vault last saved, so the change first reloads it. What must
    // come back is the reloaded state with the group "Made elsewhere", not the one this vault held
    // before.
    ASSERT_FALSE(with_change(vault, half_done));
    const Database on_disk = testing::read_database(database()).value();
    EXPECT_TRUE(vault.database() == on_disk);
    EXPECT_TRUE(saved_contents(vault.database(), vault) == saved_contents(on_disk, vault));
}

TEST_F(ChangeSnapshotTest, AFailedCheckOfTheBytesPutsBackTheDatabaseAndTheKey)
{
    OpenVault vault = OpenVault::open(database(), password_key()).value();
    ASSERT_TRUE(with_change(vault, enrich));
    const Database before = vault.database().clone_deep();
    // Kept apart from the database, since the key is not part of it and equal databases would not
    // reveal a key that stayed replaced.
    const kdbxmill::SecretKey32 key_before = open_vault_composite_key(vault).value();
    {
        // The block ends the session before the checks below, so they see the vault as it is left
        // to its next user.
        ChangeSession session = ChangeSession::begin(vault).value();
        ASSERT_TRUE(retitle(testing::database_of(vault)));
        session.replace_key(password_key("another password"));
        // The callback is given the encoded bytes and turns them down, which makes the save fail
        // after both the edit and the new key are in place.
        const auto refused = session.save([](std::span<const std::uint8_t>) -> Result<void, VaultError> {
            return kdbxmill::fail(VaultError{VaultError::ReadBackFailed{}});
        });
        ASSERT_FALSE(refused);
    }
    EXPECT_TRUE(vault.database() == before);
    EXPECT_TRUE(open_vault_composite_key(vault).value() == key_before);
    EXPECT_TRUE(saved_contents(vault.database(), vault) == saved_contents(before, vault));
}

// The records the database holds that the session's way back does not share with it.
template <class Map>
std::set<typename Map::key_type> unshared(const Map& now, const Map& before)
{
    // Walks only the current map, so a record that was removed from it is not reported.
    std::set<typename Map::key_type> keys;
    for (const auto& [key, record] : now)
        if (!now.shares(before, key))
            keys.insert(key);
    return keys;
}

// Many entries, each with history and an attachment, so that a copy of them all would show.
Result<void, VaultError> many_entries(Database& db)
{
    const kdbxmill::GroupMut group = db.root_group_mut().add_group();
    group->name = "Many";
    // With 41 or more records to choose from, a copy of the whole map could not be mistaken for a
    // copy of one entry.
    for (int n = 0; n < 40; ++n) {
        const kdbxmill::EntryMut entry = group.add_entry();
        entry->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected("Entry " + std::to_string(n)));
        entry.push_history();
        entry.add_attachment("a.txt", kdbxmill::AttachmentData::make_plain({std::uint8_t(n)}));
    }
    return {};
}

TEST_F(ChangeSnapshotTest, AnEditOfOneEntryCopiesThatEntryAloneOutOfTheWayBack)
{
    OpenVault vault = OpenVault::open(database(), password_key()).value();
    ASSERT_TRUE(with_change(vault, many_entries));
    const kdbxmill::EntryId edited = testing::first_entry(vault.database());
    EntryEdit edit;
    edit.title = "Edited";
    edit.password = kdbxmill::SecretText("new password");

    // Taken after the setup, whose own copies must not count; only the difference to this value is
    // checked.
    const std::uint64_t copies = kdbxmill::cow_record_copies();
    {
        ChangeSession session = ChangeSession::begin(vault).value();
        ASSERT_TRUE(edit_entry(session.database(), edited, edit, system::system_clock()));
        const Database& now = session.database();
        const Database& before = session.database_before();
        // The edit gives the entry a record of its own, while groups, attachments and the other
        // entries are still shared with the way back. That the way back still reads "First" shows
        // that the copy was made before the write.
        EXPECT_EQ(unshared(now.entries, before.entries), std::set{edited});
        EXPECT_TRUE(unshared(now.groups, before.groups).empty());
        EXPECT_TRUE(unshared(now.attachments, before.attachments).empty());
        EXPECT_EQ(before.entries.at(edited).get("Title"), "First");
        ASSERT_TRUE(session.save());
    }
    // Begin, edit and save together copied the one entry.
    EXPECT_EQ(kdbxmill::cow_record_copies() - copies, 1u);
    EXPECT_EQ(testing::read_database(database())->entries.at(edited).get("Title"), "Edited");

    // And a failed edit of it puts back the very records it started from.
    const Database before = vault.database().clone_deep();
    // Equal contents would also hold for a rebuilt copy, so the address is kept to show that the
    // same record returns.
    const kdbxmill::Entry* record = &vault.database().entries.at(edited);
    ASSERT_FALSE(with_change(vault, [&](Database& db) -> Result<void, VaultError> {
        // The edit runs in full before the refusal, so the entry has already been copied and
        // changed when the change fails.
        TRY(edit_entry(db, edited, edit, system::system_clock()));
        return kdbxmill::fail(VaultError{VaultError::Message{"refused"}});
    }));
    EXPECT_TRUE(vault.database() == before);
    EXPECT_EQ(&vault.database().entries.at(edited), record);
}

}  // namespace
}  // namespace tarnwick::vault
