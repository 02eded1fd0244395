/*
 * Copies a small database and checks that each copy equals its original and yet shares no secret
 * memory with it. The fixture builds one entry with a history version and a protected attachment
 * anew for each test. Equality alone would not reveal shared storage, so the tests also compare
 * data pointers and change the copy to see that the original stays. The last test records the
 * blocks of secret memory as they are released and checks that they were wiped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "db/types/database.hpp"
#include "support/model_invariants.hpp"

namespace kdbxmill {
namespace {

// Global because the observer is a plain function that is handed only the block and its capacity.
std::vector<std::vector<std::uint8_t>> released_secret_blocks;

void record_release(const std::uint8_t* block, std::size_t capacity)
{
    // The bytes must be copied now, since the block is gone after the release. The whole capacity
    // is taken, so leftovers beyond the used length would show too.
    released_secret_blocks.emplace_back(block, block + capacity);
}

bool all_zero(const std::vector<std::uint8_t>& block)
{
    return std::ranges::all_of(block, [](std::uint8_t b) { return b == 0; });
}

class DeepCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EntryMut entry = db.root_group_mut().add_entry();
        entry_id = entry.id();
        entry->fields.emplace("Password", Value::make_protected(SecretText("old secret")));
        // The order matters: the old password goes into the history before it is replaced, and the
        // attachment comes later, so only the current version refers to it.
        entry.push_history();
        entry->fields["Password"] = Value::make_protected(SecretText("new secret"));
        entry->fields.emplace("Title", Value::make_unprotected("mail"));
        entry.add_attachment("key", AttachmentData::make_protected(SecretBytes(std::string_view("key bytes"))));
    }

    Database db{DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock()};
    EntryId entry_id;
};

TEST_F(DeepCopyTest, EntryCopyIsEqualAndIndependent)
{
    const Entry& original = db.entries.at(entry_id);
    Entry copy = original.clone_deep();

    EXPECT_EQ(copy, original);
    EXPECT_NE(copy.get("Password")->data(), original.get("Password")->data());
    ASSERT_TRUE(copy.history);
    ASSERT_EQ(copy.history->size(), 1u);
    EXPECT_NE((*copy.history)[0].get("Password")->data(), (*original.history)[0].get("Password")->data());
    EXPECT_EQ(copy.attachments, original.attachments);
    EXPECT_EQ(db.attachments.size(), 1u);  // the pool is not touched

    copy.fields["Password"] = Value::make_protected(SecretText("changed"));
    (*copy.history)[0].fields.clear();
    EXPECT_EQ(original.get("Password"), "new secret");
    EXPECT_EQ((*original.history)[0].get("Password"), "old secret");
}

TEST_F(DeepCopyTest, AbsentHistoryStaysAbsent)
{
    Entry version = (*db.entries.at(entry_id).history)[0].clone_deep();
    EXPECT_FALSE(version.history);
}

TEST_F(DeepCopyTest, GroupCopyKeepsBothChildSetsInOrder)
{
    const GroupMut root = db.root_group_mut();
    const GroupId first = root.add_group().id();
    const GroupId second = root.add_group().id();
    const EntryId later = root.add_entry().id();

    const Group copy = root->clone();
    EXPECT_EQ(copy, *root);
    EXPECT_EQ(copy.groups.ids(), (std::vector<GroupId>{first, second}));
    EXPECT_EQ(copy.entries.ids(), (std::vector<EntryId>{entry_id, later}));
}

TEST_F(DeepCopyTest, DatabaseCopyUsesItsOwnSecretBuffers)
{
    Database copy = db.clone_deep();
    EXPECT_EQ(copy, db);
    EXPECT_TRUE(model_invariants_hold(copy));
    const AttachmentId attachment = db.entries.at(entry_id).attachments.at("key");
    EXPECT_NE(copy.attachments.at(attachment).data.bytes().data(), db.attachments.at(attachment).data.bytes().data());
    EXPECT_NE(copy.entries.at(entry_id).get("Password")->data(), db.entries.at(entry_id).get("Password")->data());

    copy.root_group_mut().add_group();
    EntryMut(copy, entry_id)->fields["Password"] = Value::make_protected(SecretText("copy only"));
    EXPECT_EQ(db.groups.size(), 1u);
    EXPECT_EQ(db.entries.at(entry_id).get("Password"), "new secret");
}

TEST_F(DeepCopyTest, DroppingACopyWipesItsSecretsAndLeavesTheOriginal)
{
    {
        Database copy = db.clone_deep();
        // Cleared and switched on only after the copy is made, so that nothing but the destruction
        // of the copy at the closing brace is recorded.
        released_secret_blocks.clear();
        secret_testing::set_release_observer(record_release);
    }
    secret_testing::set_release_observer(nullptr);
    // Two protected field values and the protected attachment.
    EXPECT_EQ(released_secret_blocks.size(), 3u);
    // all_of holds for an empty list as well, so this proves something only together with the
    // count above.
    EXPECT_TRUE(std::ranges::all_of(released_secret_blocks, all_zero));
    EXPECT_EQ(db.entries.at(entry_id).get("Password"), "new secret");
}

}  // namespace
}  // namespace kdbxmill
