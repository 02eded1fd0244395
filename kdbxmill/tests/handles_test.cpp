/*
 * Exercises the handles through which entries, groups and attachments of a Database are read and
 * changed. Lookups by id give an empty result for an unknown item, while dereferencing a handle
 * whose item is gone ends the process with a fixed message. An entry handle also carries a
 * version, either the current one or an index into the history, and reads fields and attachments
 * of that version alone. The tests build their items under the root group of the fixture's
 * database and then look at them through a second handle or after a removal.
 */
#include <gtest/gtest.h>

#include "db/types/database.hpp"
#include "support/model_invariants.hpp"

namespace kdbxmill {
namespace {

class HandlesTest : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so nothing added by one test reaches another.
    // The handles are locals of the test body and are gone before this database is destroyed.
    Database db{DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock()};
};

TEST_F(HandlesTest, LookupsFindOnlyWhatTheMapsHold)
{
    const EntryId entry = db.root_group_mut().add_entry().id();
    const GroupId group = db.root_group_mut().add_group().id();

    ASSERT_TRUE(db.entry(entry));
    EXPECT_EQ(db.entry(entry)->version(), EntryVersion::current());
    EXPECT_TRUE(db.entry_mut(entry));
    EXPECT_TRUE(db.group(group));
    EXPECT_TRUE(db.group_mut(group));
    // Entries and groups have separate id spaces.
    EXPECT_FALSE(db.entry(EntryId{group.uuid}));
    EXPECT_FALSE(db.group(GroupId{entry.uuid}));
    EXPECT_FALSE(db.entry_mut(EntryId::new_v4()));
    EXPECT_FALSE(db.group_mut(GroupId::new_v4()));
    EXPECT_TRUE(model_invariants_hold(db));
}

TEST_F(HandlesTest, EntryLookupGivesTheCurrentVersion)
{
    EntryMut entry = db.root_group_mut().add_entry();
    entry->fields["Title"] = Value::make_unprotected("old");
    // Saves the fields as they are now: the later write of "new" must not reach the saved version,
    // so history(0) still reads "old".
    entry.push_history();
    entry->fields["Title"] = Value::make_unprotected("new");

    EXPECT_EQ(db.entry(entry.id()).value()->get("Title"), "new");
    EXPECT_EQ(EntryRef(db, entry.id(), EntryVersion::history(0))->get("Title"), "old");
}

TEST_F(HandlesTest, WritesThroughOneHandleShowThroughAnother)
{
    // The const belongs to the handle, not to the entry, which can still be written through it.
    const EntryMut writer = db.root_group_mut().add_entry();
    const EntryRef reader(db, writer.id());
    writer->fields["URL"] = Value::make_unprotected("https://example.org");
    EXPECT_EQ(reader->get("URL"), "https://example.org");
}

TEST_F(HandlesTest, ParentNavigation)
{
    const GroupMut group = db.root_group_mut().add_group();
    const EntryMut entry = group.add_entry();

    EXPECT_EQ(entry.as_ref().parent().id(), group.id());
    // A group's parent can be absent, as it is for the root, so this result is tested or
    // dereferenced before use; an entry's parent is used directly.
    EXPECT_EQ(group.as_ref().parent()->id(), db.root);
    EXPECT_FALSE(db.root_group().parent());
}

TEST_F(HandlesTest, PreviousParentGroupOnlyWhileItExists)
{
    const GroupMut left = db.root_group_mut().add_group();
    const GroupMut right = db.root_group_mut().add_group();
    const EntryMut entry = left.add_entry();

    EXPECT_FALSE(entry.as_ref().previous_parent_group());
    // The move is what records left as the previous parent; before it there is none.
    ASSERT_TRUE(db.move_entry_unchecked(entry.id(), right.id()));
    ASSERT_TRUE(entry.as_ref().previous_parent_group());
    EXPECT_EQ(entry.as_ref().previous_parent_group()->id(), left.id());

    // The entry sits in right by now, so it outlives left and can still be asked, but must no
    // longer name a group that is gone.
    ASSERT_TRUE(left.delete_group());
    EXPECT_FALSE(entry.as_ref().previous_parent_group());
    EXPECT_TRUE(model_invariants_hold(db));
}

TEST_F(HandlesTest, AttachmentLookupStaysInTheHandlesVersion)
{
    const EntryMut entry = db.root_group_mut().add_entry();
    entry.push_history();
    // Made after push_history, since index 0 exists only once a version has been saved.
    const EntryMut newest_history(db, entry.id(), EntryVersion::history(0));
    newest_history.add_attachment("old.txt", AttachmentData::make_plain({1, 2, 3}));

    EXPECT_FALSE(entry.as_ref().attachment("old.txt"));
    const auto found = newest_history.as_ref().attachment("old.txt");
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)->data.bytes().size(), 3u);
    EXPECT_FALSE(newest_history.as_ref().attachment("OLD.TXT"));
    EXPECT_TRUE(model_invariants_hold(db));
}

using HandlesDeathTest = HandlesTest;

TEST_F(HandlesDeathTest, GoneItemsStopTheProgramWithFixedTexts)
{
    // In this style the child process runs the test again from its start up to the death
    // statement, so the ids it makes are different ones. The expected texts hold no ids.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const EntryMut entry = db.root_group_mut().add_entry();
    const GroupMut group = db.root_group_mut().add_group();
    entry.add_attachment("a", AttachmentData::make_plain({1}));
    // The id must be read before the removal, after which the entry no longer lists the
    // attachment.
    const AttachmentId attachment = entry->attachments.at("a");
    entry.remove_attachment("a");
    db.remove_entry(entry.id());
    ASSERT_TRUE(group.delete_group());

    EXPECT_DEATH((void)*EntryRef(db, entry.id()), "^Entry not found\n");
    // This handle was made while the entry existed, unlike the temporary one above; both must end
    // the same way.
    EXPECT_DEATH((void)*entry, "^Entry not found\n");
    EXPECT_DEATH((void)*EntryEditGuard(db, entry.id()), "^Entry not found\n");
    EXPECT_DEATH((void)*GroupRef(db, group.id()), "^GroupRef points to a non-existing group\n");
    EXPECT_DEATH((void)*group, "^GroupMut points to a non-existing group\n");
    EXPECT_DEATH((void)*AttachmentRef(db, attachment), "^AttachmentRef points to non-existent attachment\n");
    EXPECT_DEATH((void)*AttachmentMut(db, attachment), "^AttachmentMut points to non-existent attachment\n");
}

TEST_F(HandlesDeathTest, HistoryIndexBeyondTheListIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const EntryMut entry = db.root_group_mut().add_entry();
    entry.push_history();
    EXPECT_EQ(EntryRef(db, entry.id(), EntryVersion::history(0))->id, entry.id());
    // One saved version makes 0 the last valid index and 1 the first beyond it. The entry itself
    // still exists, so the message must be about the version.
    EXPECT_DEATH((void)*EntryRef(db, entry.id(), EntryVersion::history(1)), "history version");
}

}  // namespace
}  // namespace kdbxmill
