// A change's way back is a snapshot sharing the database's records, and it may be used on another
// thread than the database: saved there, or released by the releaser's thread while the next
// change writes the records it shared. Under ThreadSanitizer each side sees its own records.

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "format/database_file.hpp"
#include "support/vault_files.hpp"
#include "vault/open/releaser.hpp"

namespace tarnwick::vault {
namespace {

using namespace kdbxmill;
using testing::password_key;

Database many_entries()
{
    DatabaseConfig config;
    config.kdf = AesKdfConfig{1000};
    Database db(config, GroupId::new_v4(), kdbxmill::system_clock());
    for (int n = 0; n < 600; ++n) {
        const EntryMut entry = db.root_group_mut().add_entry();
        entry->fields.insert_or_assign("Title", Value::make_unprotected("Entry " + std::to_string(n)));
        entry->fields.insert_or_assign("Password", Value::make_protected(SecretText("secret " + std::to_string(n))));
        entry.push_history();
        if (n % 10 == 0)
            entry.add_attachment("a.bin", AttachmentData::make_protected(SecretBytes(std::string_view("bytes"))));
    }
    return db;
}

// Writes most of the records the snapshot shares: titles, history, attachments, removals, groups.
void change_most(Database& db, const std::vector<EntryId>& ids)
{
    for (std::size_t n = 0; n < ids.size(); ++n) {
        if (n % 5 == 4) {
            db.remove_entry(ids[n]);
            continue;
        }
        const EntryMut entry = *db.entry_mut(ids[n]);
        entry.push_history()->fields.insert_or_assign("Title", Value::make_unprotected("Changed"));
        if (n % 7 == 0)
            entry.add_attachment("b.bin", AttachmentData::make_plain({1, 2}));
    }
    db.root_group_mut()->name = "Changed";
}

std::vector<EntryId> ids_of(const Database& db)
{
    std::vector<EntryId> ids;
    for (const auto& [id, entry] : db.entries)
        ids.push_back(id);
    return ids;
}

TEST(SnapshotThreads, ASnapshotSavedOnOneThreadWhileItsDatabaseChangesOnAnother)
{
    Database db = many_entries();
    const Database before = db.clone_deep();
    const std::vector<EntryId> ids = ids_of(db);
    const Database snapshot = db.snapshot();
    std::vector<std::uint8_t> file;
    std::latch start(2);
    std::thread saver([&] {
        start.arrive_and_wait();
        ASSERT_TRUE(snapshot.save(file, password_key("pw")));
    });
    start.arrive_and_wait();
    change_most(db, ids);
    saver.join();

    EXPECT_TRUE(snapshot == before);
    auto opened = Database::parse(file, password_key("pw"), kdbxmill::system_clock());
    ASSERT_TRUE(opened) << opened.error().message();
    opened->config = before.config;
    EXPECT_TRUE(*opened == before);
    EXPECT_EQ(db.root_group()->name, "Changed");
    EXPECT_EQ(db.entries.size(), ids.size() - ids.size() / 5);
}

TEST(SnapshotThreads, ASnapshotReleasedOnTheReleasersThreadWhileItsDatabaseChanges)
{
    for (int round = 0; round < 3; ++round) {
        Database db = many_entries();
        const std::vector<EntryId> ids = ids_of(db);
        DatabaseReleaser releaser;
        releaser.release(db.snapshot());
        change_most(db, ids);
        releaser.wait();
        for (const auto& [id, entry] : db.entries)
            EXPECT_EQ(entry.get("Title"), "Changed");
    }
}

}  // namespace
}  // namespace tarnwick::vault
