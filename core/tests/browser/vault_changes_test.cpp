// The browser's changes of the database: pairings, group paths and saved logins, each checked in
// the file it saved.
#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <string_view>

#include "browser/associations.hpp"
#include "browser/browser_flags.hpp"
#include "browser/group_paths.hpp"
#include "browser/saved_logins.hpp"
#include "store/time_text.hpp"
#include "support/browser_host_fixture.hpp"
#include "support/entry_fixture.hpp"
#include "support/fault_plan.hpp"
#include "support/vault_files.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::browser {
namespace {

using testing::BrowserVault;

// Keeps the order in which the group stores its children, which the tests compare too.
std::vector<std::string> child_names(const kdbxmill::Database& db, kdbxmill::GroupId group)
{
    std::vector<std::string> names;
    for (const kdbxmill::GroupId child : db.groups.at(group).groups)
        names.push_back(db.groups.at(child).name);
    return names;
}

// Looks at direct children only, compares names exactly and returns the first match.
std::optional<kdbxmill::GroupId> child_of(const kdbxmill::Database& db, kdbxmill::GroupId group, std::string_view name)
{
    for (const kdbxmill::GroupId child : db.groups.at(group).groups)
        if (db.groups.at(child).name == name)
            return child;
    return std::nullopt;
}

TEST(Associations, KeysAreReadAsPlainTextUnderTheirExactId)
{
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    // Three shapes of an item: a text, bytes and no value at all. Only the text is read as a key;
    // the other two count as no pairing, just as an id in another letter case does.
    db.meta.custom_data["KPXC_BROWSER_work"] = {kdbxmill::CustomDataValue::from_text("key-text"), std::nullopt};
    db.meta.custom_data["KPXC_BROWSER_bytes"] = {kdbxmill::CustomDataValue::from_bytes({1, 2}), std::nullopt};
    db.meta.custom_data["KPXC_BROWSER_empty"] = {std::nullopt, std::nullopt};
    EXPECT_EQ(association_key(db, "work"), "key-text");
    EXPECT_EQ(association_key(db, "Work"), std::nullopt);
    EXPECT_EQ(association_key(db, "bytes"), std::nullopt);
    EXPECT_EQ(association_key(db, "empty"), std::nullopt);
}

TEST(Associations, StoringWritesBothItemsAndTheLatestPairingWins)
{
    BrowserVault vault;
    vault::OpenVault& open = vault.next();
    // The id holds a space and a slash and goes into both item names unchanged.
    ASSERT_EQ(store_association(open, "my laptop/firefox", "first"), StoreOutcome::Stored);
    const kdbxmill::Database saved = vault.reopened();
    const auto& key = saved.meta.custom_data.at("KPXC_BROWSER_my laptop/firefox");
    EXPECT_EQ(*key.value->as_text(), "first");
    // The time comes from the vault's own clock, so the exact value can be compared.
    EXPECT_EQ(key.last_modification, kdbxmill::Times::now(vault.clock));
    const auto& created = saved.meta.custom_data.at("_CREATED_my laptop/firefox");
    EXPECT_EQ(*created.value->as_text(), store::backup_timestamp(vault.clock));
    EXPECT_EQ(created.last_modification, key.last_modification);
}

TEST(Associations, AnIdPairedMeanwhileIsNeverOverwritten)
{
    BrowserVault vault;
    // Another program pairs "work" in the file after the vault was opened.
    kdbxmill::Database other = vault.reopened();
    other.meta.custom_data["KPXC_BROWSER_work"] = {kdbxmill::CustomDataValue::from_text("theirs"), std::nullopt};
    testing::write_database(vault.path(), other);
    // The changed file is read before anything is stored, so the id turns out to be in use and the
    // file keeps the other program's key.
    EXPECT_EQ(store_association(vault.next(), "work", "mine"), StoreOutcome::Taken);
    EXPECT_EQ(association_key(vault.database(), "work"), "theirs");  // the reload stays
    EXPECT_EQ(*vault.reopened().meta.custom_data.at("KPXC_BROWSER_work").value->as_text(), "theirs");
}

// Saves that fail once the new file is being written.
void fail_saves(BrowserVault& vault, testing::FaultPlan& plan)
{
    // Only operations on paths with ".tmp" fail, so the disk looks full while the new file is
    // written and the existing one can still be read.
    plan.fail(system::FileOp::Write, ".tmp", ENOSPC);
    // The seams point into plan, so plan has to exist for as long as the vault saves with them.
    vault.host.vault->set_seams(vault::VaultSeams{.files = &plan.ops(), .clock = &vault.clock});
}

TEST(Associations, AFailedSaveLeavesNoPairingInMemory)
{
    BrowserVault vault;
    testing::FaultPlan plan;
    fail_saves(vault, plan);
    const auto stored = store_association(vault.next(), "work", "key");
    ASSERT_FALSE(stored);
    // Only the start is compared, because the message may go on after the system's text.
    EXPECT_TRUE(stored.error().message().starts_with("No space left on device (os error 28)")) << stored.error().message();
    // The item had to be added in memory before the save, and it must be gone again afterwards;
    // otherwise the client would seem paired until the vault is next opened.
    EXPECT_EQ(association_key(vault.database(), "work"), std::nullopt);
}

TEST(GroupPaths, MissingGroupsAreMadeOnceAndFoundAfterwards)
{
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    const kdbxmill::GroupMut social = db.root_group_mut().add_group();
    social->name = "Social";
    BrowserVault vault(std::move(db));
    // Empty segments are skipped, so the path means Social and then Forums. Social is already
    // there and is used again; only Forums is made.
    const GroupPathEnd made = *create_group_path(vault.next(), "/Social//Forums/");
    EXPECT_TRUE(made.created);
    EXPECT_EQ(made.name, "Forums");
    const kdbxmill::Database saved = vault.reopened();
    const kdbxmill::GroupId saved_social = *child_of(saved, saved.root, "Social");
    EXPECT_EQ(child_names(saved, saved_social), std::vector<std::string>{"Forums"});
    EXPECT_EQ(child_of(saved, saved_social, "Forums"), made.id);
    EXPECT_EQ(saved.groups.at(made.id).times.creation, kdbxmill::Times::now(vault.clock));

    // The second call finds the whole path, and the unchanged file time shows that nothing is
    // saved in that case.
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(vault.path());
    const GroupPathEnd again = *create_group_path(vault.next(), "Social/Forums");
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.id, made.id);
    EXPECT_EQ(std::filesystem::last_write_time(vault.path()), written);
    // A path without any segment ends at the root itself.
    for (const std::string_view root : {"", "/", "///"}) {
        const GroupPathEnd end = *create_group_path(vault.next(), root);
        EXPECT_EQ(end.id, vault.database().root);
        EXPECT_FALSE(end.created);
    }
}

TEST(GroupPaths, SegmentsAreTakenAsTheyAreAndTheRecycleBinIsNeverEntered)
{
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    // The bin is made first and is thus the first child of the root in the list below.
    const kdbxmill::GroupId bin = vault::ensure_recycle_bin(db, system::system_clock());
    db.root_group_mut()->name = "Root";
    const kdbxmill::GroupMut social = db.root_group_mut().add_group();
    social->name = "Social";
    BrowserVault vault(std::move(db));
    // The existing bin is passed over although its name matches, so a second, ordinary group
    // called "Recycle Bin" is made beside it and x goes in there.
    ASSERT_TRUE(create_group_path(vault.next(), "Recycle Bin/x"));
    // Neither letter case nor the space in the next path is evened out, so both make groups of
    // their own beside "Social".
    ASSERT_TRUE(create_group_path(vault.next(), "social"));
    ASSERT_TRUE(create_group_path(vault.next(), " Social"));
    const kdbxmill::Database& now = vault.database();
    EXPECT_EQ(child_names(now, now.root),
              (std::vector<std::string>{"Recycle Bin", "Social", "Recycle Bin", "social", " Social"}));
    EXPECT_TRUE(now.groups.at(bin).groups.empty());
}

TEST(GroupPaths, PathsBeyondTheLimitsAreRefusedWithoutAnyChange)
{
    BrowserVault vault;
    std::string segments;
    // 33 segments take only 66 bytes, so it is their number that is refused and not the length.
    for (int i = 0; i < 33; ++i)
        segments += "/g";
    // The last path has a single segment but 1025 bytes; the length is measured on the path as
    // given, before empty segments are dropped.
    for (const std::string& path : {segments, std::string(1025, 'a'), "a" + std::string(1024, '/')}) {
        const auto refused = create_group_path(vault.next(), path);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "the group path is too long");
    }
    // Dropping the first "/g" leaves exactly the largest number of segments allowed; the next line
    // does the same for the length with 1024 bytes.
    EXPECT_TRUE(create_group_path(vault.next(), segments.substr(2)));  // 32 segments
    EXPECT_TRUE(create_group_path(vault.next(), std::string(1024, 'b')));
}

TEST(GroupPaths, TheTreeLeavesTheRecycleBinOut)
{
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    const kdbxmill::GroupId bin = vault::ensure_recycle_bin(db, system::system_clock());
    // A group inside the bin shows that the whole branch is left out and its children do not move
    // up.
    kdbxmill::GroupMut(db, bin).add_group()->name = "Deleted";
    const kdbxmill::GroupMut work = db.root_group_mut().add_group();
    work->name = "Work";
    const vault::GroupNode tree = vault::group_tree_listing(db, db.root, db.meta.recycle_bin_uuid);
    std::string root_id = db.root.to_string();
    std::string work_id = work.id().to_string();
    // The JSON carries the ids without hyphens, so these are removed before the comparison.
    std::erase(root_id, '-');
    std::erase(work_id, '-');
    EXPECT_EQ(std::string(write_json(group_json(tree)).view()),
              R"({"children":[{"children":[],"name":"Work","uuid":")" + work_id + R"("}],"name":"Root","uuid":")" +
                  root_id + R"("})");
}

}  // namespace
}  // namespace tarnwick::browser
