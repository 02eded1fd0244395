/*
 * Checks how an import lands in a database, at two levels. Most tests send a batch through
 * import_into_vault on a vault file, then compare its report with the database read again from
 * disk, or with the file's unchanged text when nothing may be saved. The others build a
 * ConvertedImport by hand and call merge_imported, which reaches cases the conversion would not
 * produce, such as two attachments of one name. The fixture supplies the vault file and the clock,
 * which fixes the date in the group's title and the entries' times.
 */
#include <gtest/gtest.h>

#include <string>

#include "import/merge/merge_imported.hpp"
#include "import_items.hpp"
#include "support/entry_fixture.hpp"
#include "support/fault_plan.hpp"
#include "support/vault_on_disk.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::imports {
namespace {

using C = ImportCredential;
using kdbxmill::Database;
using kdbxmill::SecretBytes;
using kdbxmill::SecretText;
using testing::items_of;
using vault::ConvertedImport;
using vault::ImportParent;

template <class... Credentials>
ImportItem titled(std::string title, Credentials... credentials)
{
    ImportItem item;
    // The id is copied from the title before the title is moved away; the other way round it would
    // be taken from a moved-from string.
    item.id = title;
    item.title = std::move(title);
    (item.credentials.push_back(std::move(credentials)), ...);
    return item;
}

// One vault with no name and no collections, so its entries go straight into the import's own
// group.
ImportBatch batch_of(std::vector<ImportItem> items)
{
    ImportBatch batch{"1Password", {}};
    batch.vaults.push_back(ImportVault{"", {}, std::move(items)});
    return batch;
}

// The children of the root group by name.
std::vector<std::string> root_groups(const Database& db)
{
    std::vector<std::string> names;
    for (const kdbxmill::GroupId id : db.root_group()->groups)
        names.push_back(db.group(id).value()->name);
    return names;
}

// The result refers into `db`, so the database must outlive it: keep a reopened database in a
// variable and do not pass a temporary.
const kdbxmill::Entry& entry_of(const Database& db, const std::string& id)
{
    return *db.entry(kdbxmill::EntryId{*kdbxmill::Uuid::parse(id)}).value();
}

class MergeImportedTest : public testing::VaultOnDisk, public ::testing::Test {};

TEST_F(MergeImportedTest, ABatchBecomesAGroupWithItsEntriesAndIsSaved)
{
    vault::OpenVault vault = open();
    ImportItem mail = titled("Mail", ImportCredential{C::Login{"me", SecretText("pw")}}, ImportCredential{C::File{"a.txt", SecretBytes("one")}},
                                      ImportCredential{C::File{"a.txt", SecretBytes("two")}});
    mail.created = "2020-05-06T07:08:09Z";
    mail.modified = "2021-01-02T03:04:05Z";
    // "Bank" has no credentials at all and still becomes an entry, in its place before "Mail".
    auto report = import_into_vault(vault, batch_of(items_of(titled("Bank"), std::move(mail))));
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->group_title, "Imported from 1Password 2025-03-01");
    ASSERT_EQ(report->imported.size(), 2u);
    EXPECT_EQ(report->imported[0].title, "Bank");
    EXPECT_EQ(report->imported[1].title, "Mail");
    EXPECT_EQ(report->imported[1].kind, "login");
    // The text form of a UUID: 32 hex digits and four hyphens.
    EXPECT_EQ(report->group_id.size(), 36u);

    // The checks run on the database read from disk, so they cover the save as well as the merge.
    const Database saved = reopened();
    EXPECT_EQ(root_groups(saved), (std::vector<std::string>{"Work", "Imported from 1Password 2025-03-01"}));
    const kdbxmill::Group& group = *saved.group(kdbxmill::GroupId{*kdbxmill::Uuid::parse(report->group_id)}).value();
    ASSERT_EQ(group.entries.size(), 2u);
    const kdbxmill::Entry& entry = entry_of(saved, report->imported[1].id);
    EXPECT_EQ(entry.parent, group.id);
    EXPECT_EQ(entry.get("UserName"), "me");
    EXPECT_EQ(entry.get("Password"), "pw");
    // Two attachments of one name: the conversion names them apart.
    EXPECT_EQ(entry.attachments.size(), 2u);
    EXPECT_TRUE(entry.attachments.contains("a (2).txt"));
    // The item's own times become the entry's creation and modification times. Last access and the
    // change of location are the moment of the import, taken from the clock.
    EXPECT_EQ(entry.times.creation, testing::utc("2020-05-06T07:08:09Z"));
    EXPECT_EQ(entry.times.last_modification, testing::utc("2021-01-02T03:04:05Z"));
    EXPECT_EQ(entry.times.last_access, testing::utc("2025-03-01T10:15:00Z"));
    EXPECT_EQ(entry.times.location_changed, testing::utc("2025-03-01T10:15:00Z"));
    // The entry is new to this database, so filling it in must not leave an earlier state in its
    // history.
    EXPECT_TRUE(entry.history->empty());
}

TEST_F(MergeImportedTest, NothingToAddCreatesNothingAndSavesNothing)
{
    vault::OpenVault vault = open();
    const std::string file = testing::read_text(database());
    ImportBatch empty{"1Password", {}};
    // One vault has a collection but no items, the other has neither. A collection alone is no
    // reason to create a group.
    empty.vaults.push_back(ImportVault{"A", {ImportCollection{"c", "Group", {}, {}}}, {}});
    empty.vaults.push_back(ImportVault{"B", {}, {}});
    auto report = import_into_vault(vault, empty);
    ASSERT_TRUE(report.has_value());
    // An empty id tells the caller that no group was made; the title is still the one it would
    // have had.
    EXPECT_EQ(report->group_id, "");
    EXPECT_EQ(report->group_title, "Imported from 1Password 2025-03-01");
    EXPECT_TRUE(report->imported.empty());
    EXPECT_EQ(root_groups(vault.database()), (std::vector<std::string>{"Work"}));
    EXPECT_EQ(testing::read_text(database()), file);
}

TEST_F(MergeImportedTest, AGroupTitleOfAnExistingGroupMakesASecondOne)
{
    vault::OpenVault vault = open();
    // The group is added and saved first, so the import finds its title already taken in the file.
    ASSERT_TRUE(vault::with_change(vault, [&](Database& db) {
        db.root_group_mut().add_group()->name = "Imported from 1Password 2025-03-01";
        return kdbxmill::Result<void, vault::VaultError>{};
    }));
    clock.advance(std::chrono::seconds(1));  // the second save's backup gets its own name
    ASSERT_TRUE(import_into_vault(vault, batch_of(items_of(titled("x")))).has_value());
    // Groups are not matched by name: the import makes its own and leaves the existing one as it
    // was.
    EXPECT_EQ(root_groups(reopened()), (std::vector<std::string>{"Work", "Imported from 1Password 2025-03-01",
                                                                 "Imported from 1Password 2025-03-01"}));
}

TEST_F(MergeImportedTest, TheImportLandsOnTheFileAsItIsNow)
{
    vault::OpenVault vault = open();
    // The file is replaced after the vault was opened, so the copy in memory is out of date when
    // the import starts.
    Database changed = testing::small_database("Changed elsewhere");
    testing::write_database(database(), changed);
    ASSERT_TRUE(import_into_vault(vault, batch_of(items_of(titled("New")))).has_value());
    const Database saved = reopened();
    // The title shows that the import reloaded the file before merging. Merging into the old copy
    // and saving it would have lost the other change.
    EXPECT_EQ(testing::first_title(saved), "Changed elsewhere");
    EXPECT_EQ(root_groups(saved).size(), 2u);
}

TEST_F(MergeImportedTest, AFailedSaveLeavesTheReloadedDatabaseAndTheFile)
{
    testing::FaultPlan plan;
    // Writes to a path with ".tmp" in it fail as if the disk were full, which stops the save
    // before the vault file itself is replaced.
    plan.fail(system::FileOp::Write, ".tmp", ENOSPC);
    vault::OpenVault vault = open(plan.ops());
    // The plan fails the save and not the reload, so the import first takes in this newer database
    // and fails afterwards.
    testing::write_database(database(), testing::small_database("Reloaded"));
    const std::string file = testing::read_text(database());
    auto failed = import_into_vault(vault, batch_of(items_of(titled("Never written"))));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message().starts_with("No space left on device (os error 28)")) << failed.error().message();
    // The vault goes back to the reloaded state, not to the one it was opened with, and the
    // import's group is gone from it.
    EXPECT_EQ(testing::first_title(vault.database()), "Reloaded");
    EXPECT_EQ(root_groups(vault.database()), (std::vector<std::string>{"Work"}));
    EXPECT_EQ(testing::read_text(database()), file);
}

TEST_F(MergeImportedTest, AFailureAtTheTenthEntryLeavesNothingOfTheImport)
{
    vault::OpenVault vault = open();
    const std::string file = testing::read_text(database());
    // A deep copy taken before the change, so that the comparison at the end covers the whole
    // database and not just its groups.
    const Database before = vault.database().clone_deep();
    ConvertedImport converted;
    converted.group_title = "Import";
    converted.groups.push_back(vault::ImportGroup{ImportParent{ImportParent::Top{}}, "Sub"});
    for (int i = 0; i < 10; ++i) {
        vault::ConvertedEntry entry;
        entry.parent = ImportParent{ImportParent::Sub{0}};
        entry.edit.title = "entry " + std::to_string(i);
        // The tenth entry alone is bad. The sub-group and nine good entries come before it, so
        // there is something to undo.
        if (i == 9)
            entry.edit.otp = SecretText("not a code!");
        converted.entries.push_back(std::move(entry));
    }
    // The merge runs inside with_change, so what is tested is the vault after the whole change has
    // failed, in memory and on disk.
    auto failed = vault::with_change(vault, [&](Database& db) {
        return merge_imported(db, std::move(converted), clock);
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "That is neither an otpauth:// address nor a base32 secret.");
    EXPECT_TRUE(vault.database() == before);
    EXPECT_EQ(testing::read_text(database()), file);
}

TEST_F(MergeImportedTest, SubGroupsNestAndEntriesGoWhereTheirParentSays)
{
    // A database in memory is enough here: merge_imported works on it directly and nothing is
    // saved.
    Database db = testing::empty_database();
    ConvertedImport converted;
    converted.group_title = "Import";
    converted.groups.push_back(vault::ImportGroup{ImportParent{ImportParent::Top{}}, "A"});
    // Sub{0} is an index into converted.groups, so "A/B" goes inside "A", which is listed before
    // it. The slash is part of the name and does not split it into two groups.
    converted.groups.push_back(vault::ImportGroup{ImportParent{ImportParent::Sub{0}}, "A/B"});
    // The first entry goes into the inner group and the second into the import's top group, which
    // the two parent checks below tell apart.
    for (const auto& parent : {ImportParent{ImportParent::Sub{1}}, ImportParent{ImportParent::Top{}}}) {
        vault::ConvertedEntry entry;
        entry.parent = parent;
        entry.title = "t";
        entry.kind = "note";
        // The merge does not rename attachments as the conversion does: a second one of the same
        // name replaces the first, so one is left, with the bytes "last".
        entry.attachments.push_back(vault::ImportAttachment{"same", SecretBytes("first")});
        entry.attachments.push_back(vault::ImportAttachment{"same", SecretBytes("last")});
        converted.entries.push_back(std::move(entry));
    }
    auto report = merge_imported(db, std::move(converted), clock);
    ASSERT_TRUE(report.has_value());
    const kdbxmill::Group& top = *db.group(kdbxmill::GroupId{*kdbxmill::Uuid::parse(report->group_id)}).value();
    EXPECT_EQ(top.name, "Import");
    const kdbxmill::Group& a = *db.group(*top.groups.begin()).value();
    const kdbxmill::Group& b = *db.group(*a.groups.begin()).value();
    EXPECT_EQ(b.name, "A/B");
    EXPECT_EQ(entry_of(db, report->imported[0].id).parent, b.id);
    EXPECT_EQ(entry_of(db, report->imported[1].id).parent, top.id);
    const kdbxmill::Entry& entry = entry_of(db, report->imported[0].id);
    ASSERT_EQ(entry.attachments.size(), 1u);
    const std::span<const std::uint8_t> bytes = kdbxmill::EntryRef(db, entry.id).attachment("same").value()->data.bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "last");
}

}  // namespace
}  // namespace tarnwick::imports
