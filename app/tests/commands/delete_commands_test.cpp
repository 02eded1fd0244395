/*
 * Drives delete_entry, delete_group and restore_entry on an opened vault and judges the outcome by
 * reading the saved database file again. The fixture writes a small database, opens it and keeps
 * the ids of one entry, its group and the root. The tests follow items into the recycle bin, back
 * out of it and on to final removal, where the uuid is recorded in deleted_objects. The last test
 * sends ids that must be refused and compares the file's bytes.
 */
#include "commands/delete_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::ordered_json;
using testing::OpenVaultApp;
using namespace kdbxmill;

struct Deleting {
    // With no argument the recycle bin flag stays unset in the file. Items are still recycled
    // then, so an unset flag counts as switched on.
    explicit Deleting(std::optional<bool> bin_enabled = std::nullopt) : app(database(bin_enabled))
    {
        const Database db = reopened();
        work = tarnwick::testing::work_group(db);
        entry = tarnwick::testing::first_entry(db);
        root = db.root;
    }
    static Database database(std::optional<bool> bin_enabled)
    {
        Database db = tarnwick::testing::small_database("First");
        db.meta.recycle_bin_enabled = bin_enabled;
        return db;
    }
    Database reopened() const { return *tarnwick::testing::read_database(app.database()); }
    testing::CallResult call(std::string_view name, const std::string& id)
    {
        return app.call(name, ordered_json{{"id", id}}.dump());
    }

    OpenVaultApp app;
    GroupId work;
    GroupId root;
    EntryId entry;
};

TEST(DeleteCommands, AnEntryIsRecycledThenRemovedForGoodAndRestoredFromTheBin)
{
    Deleting d;
    ASSERT_TRUE(d.call("delete_entry", d.entry.to_string()).ok);
    Database db = d.reopened();
    // The database starts without a bin, so this first deletion has to create it and record its
    // uuid.
    ASSERT_TRUE(db.meta.recycle_bin_uuid.has_value());
    const GroupId bin = *db.meta.recycle_bin_uuid;
    EXPECT_EQ(GroupRef(db, bin)->name, "Recycle Bin");
    EXPECT_EQ(db.entry(d.entry)->parent().id(), bin);
    // Moving the entry to the bin also adds a history version.
    EXPECT_EQ((*db.entry(d.entry))->history->size(), 1u);

    const auto restored = d.call("restore_entry", d.entry.to_string());
    ASSERT_TRUE(restored.ok) << restored.error;
    EXPECT_EQ(ordered_json::parse(restored.json), d.work.to_string());
    EXPECT_EQ(d.reopened().entry(d.entry)->parent().id(), d.work);
    EXPECT_EQ(d.call("restore_entry", d.entry.to_string()).error, "the entry is not in the recycle bin");

    // After the restore the entry needs two deletions again: the first recycles it, the second
    // finds it in the bin and removes it for good.
    ASSERT_TRUE(d.call("delete_entry", d.entry.to_string()).ok);
    ASSERT_TRUE(d.call("delete_entry", d.entry.to_string()).ok);
    db = d.reopened();
    EXPECT_FALSE(db.entry(d.entry).has_value());
    EXPECT_TRUE(db.deleted_objects.contains(d.entry.uuid));
}

TEST(DeleteCommands, WithTheBinSwitchedOffItemsGoAtOnce)
{
    Deleting d(false);
    ASSERT_TRUE(d.call("delete_entry", d.entry.to_string()).ok);
    ASSERT_TRUE(d.call("delete_group", d.work.to_string()).ok);
    const Database db = d.reopened();
    EXPECT_FALSE(db.meta.recycle_bin_uuid.has_value());
    EXPECT_FALSE(db.group(d.work).has_value());
    EXPECT_TRUE(db.deleted_objects.contains(d.entry.uuid));
    EXPECT_TRUE(db.deleted_objects.contains(d.work.uuid));
}

TEST(DeleteCommands, GroupsGoToTheBinAndTheBinItselfForGood)
{
    Deleting d;
    ASSERT_TRUE(d.call("delete_group", d.work.to_string()).ok);
    Database db = d.reopened();
    const GroupId bin = *db.meta.recycle_bin_uuid;
    EXPECT_EQ(db.group(d.work)->parent()->id(), bin);
    // Deleting the bin takes along what it holds, here the group and its entry, and clears
    // recycle_bin_uuid, which would otherwise name a group that is gone.
    ASSERT_TRUE(d.call("delete_group", bin.to_string()).ok);
    db = d.reopened();
    EXPECT_FALSE(db.meta.recycle_bin_uuid.has_value());
    EXPECT_FALSE(db.group(d.work).has_value());
    EXPECT_FALSE(db.entry(d.entry).has_value());
}

TEST(DeleteCommands, RefusalsLeaveTheFileAsItWas)
{
    Deleting d;
    const std::string before = d.app.file_bytes();
    // A well-formed uuid that the database does not hold, so the lookup refuses it, while "nope"
    // and the unclosed brace are not ids at all.
    const std::string other = GroupId::new_v4().to_string();
    struct Case {
        std::string_view name;
        std::string id;
        std::string text;
    };
    const Case table[] = {
        {"delete_entry", "nope", "not found"},
        {"delete_entry", other, "not found"},
        {"delete_entry", d.work.to_string(), "not found"},
        {"delete_group", d.root.to_string(), "the root group cannot be deleted"},
        {"delete_group", other, "not found"},
        {"restore_entry", d.entry.to_string(), "the entry is not in the recycle bin"},
        {"restore_entry", "{" + other, "not found"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.call(c.name, c.id).error, c.text) << c.id;
    }
    EXPECT_EQ(d.app.file_bytes(), before);
}

}  // namespace
}  // namespace tarnwick::app
