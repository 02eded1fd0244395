// The merge's result types: error texts, time texts and the diagnostic form of events.

#include <gtest/gtest.h>

#include "db/merge/merge_log.hpp"
#include "support/merge_fixture.hpp"

namespace kdbxmill::testing {
namespace {

// Gives the same id on every call, with bytes chosen so that its text is easy to recognise:
// 01234567-89ab-cdef-fedc-ba9876543210. The tests also use its UUID for a group and for a deletion
// record.
EntryId entry_id()
{
    return EntryId{Uuid::from_bytes(std::array<std::uint8_t, 16>{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe,
                                                                 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10})};
}

// An error with its complete message, compared as a whole and not by a fragment.
struct ErrorCase {
    MergeError error;
    const char* text;
};

TEST(MergeErrorText, IsFixedPerCase)
{
    const GroupId group{entry_id().uuid};
    // Half a second is included on purpose. The history conflict text must end its time in
    // 04:05:06, so the fraction is cut off; rounding to the nearest second would give 04:05:07.
    const Timestamp time = *Timestamp::from_civil(CivilTime{.year = 2024, .month = 2, .day = 3, .hour = 4, .minute = 5,
                                                            .second = 6, .nanos = 500'000'000});
    // Errors about entries and groups name the item by its UUID. Of the three move errors, the
    // missing destination is the one that carries an id; the other two are plain sentences.
    const ErrorCase cases[] = {
        {MergeError::entries_diverged(entry_id()),
         "Entries with UUID 01234567-89ab-cdef-fedc-ba9876543210 have the same modification time but have diverged."},
        {MergeError::groups_diverged(group),
         "Groups with UUID 01234567-89ab-cdef-fedc-ba9876543210 have the same modification time but have diverged."},
        {MergeError::history_conflict(entry_id(), time),
         "Found history entries with the same timestamp (2024-02-03 04:05:06) for entry "
         "01234567-89ab-cdef-fedc-ba9876543210."},
        {MergeError::group_move(GroupMoveError::move_root()), "Cannot move the root group"},
        {MergeError::group_move(GroupMoveError::destination_not_found(group)),
         "Destination group with ID 01234567-89ab-cdef-fedc-ba9876543210 not found"},
        {MergeError::group_move(GroupMoveError::cycle()), "Cannot move a group into itself or one of its descendants"},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(c.error.message(), c.text);
}

TEST(MergeErrorData, IsCarriedForCallers)
{
    const Timestamp time = minute(3);
    const MergeError conflict = MergeError::history_conflict(entry_id(), time);
    EXPECT_EQ(conflict.kind(), MergeError::Kind::HistoryConflict);
    // Has to be an ASSERT, because the next line dereferences the pointer and must not run when it
    // is null.
    ASSERT_NE(conflict.entry_id(), nullptr);
    EXPECT_EQ(*conflict.entry_id(), entry_id());
    EXPECT_EQ(*conflict.history_time(), time);
    // An accessor that does not fit the kind of the error gives a null pointer, so callers can
    // test the pointer instead of the kind.
    EXPECT_EQ(conflict.group_move_error(), nullptr);
    // The error is a temporary. It lives until the end of the full expression, so what the
    // accessor gives can be compared here but must not be kept for later.
    EXPECT_EQ(*MergeError::group_move(GroupMoveError::cycle()).group_move_error(), GroupMoveError::cycle());
}

TEST(MergeTimeText, IsDateSpaceTimeWithoutFraction)
{
    // The last day of the year, two seconds before midnight: a time that was carried over to the
    // next second or shifted by a zone would be easy to spot in the text.
    const Timestamp time = *Timestamp::from_civil(CivilTime{.year = 2024, .month = 12, .day = 31, .hour = 23,
                                                            .minute = 59, .second = 58, .nanos = 1});
    EXPECT_EQ(merge_time_text(time), "2024-12-31 23:59:58");
}

TEST(MergeEventText, NamesTargetAndKind)
{
    // The form is the target, a comma and the kind, in parentheses. The extra parentheses around
    // the event are for the macro, which would otherwise split its arguments at the comma inside
    // the braces.
    EXPECT_EQ((MergeEvent{MergeEventTarget::entry(entry_id()), MergeEventKind::Moved}).debug_string(),
              "(Entry 01234567-89ab-cdef-fedc-ba9876543210, Moved)");
    // A custom-data field also shows its key, so events for different keys can be told apart in a
    // failure message.
    EXPECT_EQ((MergeEvent{MergeEventTarget::metadata(MetadataField::custom_data("k")), MergeEventKind::Updated})
                  .debug_string(),
              "(Metadata CustomData(k), Updated)");
    EXPECT_EQ((MergeEvent{MergeEventTarget::deletion_record(entry_id().uuid), MergeEventKind::Deleted}).debug_string(),
              "(DeletionRecord 01234567-89ab-cdef-fedc-ba9876543210, Deleted)");
}

TEST(MergeEventTargets, KeepKindAndValueApart)
{
    const auto entry = MergeEventTarget::entry(entry_id());
    const auto record = MergeEventTarget::deletion_record(entry_id().uuid);
    // Both targets hold the same UUID, so the kind alone makes them unequal.
    EXPECT_NE(entry, record);
    EXPECT_EQ(entry.kind(), MergeEventTarget::Kind::Entry);
    EXPECT_EQ(record.kind(), MergeEventTarget::Kind::DeletionRecord);
    EXPECT_EQ(entry.deletion_record_id(), nullptr);
    EXPECT_EQ(MergeEventTarget::metadata(MetadataField::colour()).kind(), MergeEventTarget::Kind::Metadata);
    // Here the kind and the field agree and the keys differ, which must be enough to tell the two
    // targets apart.
    EXPECT_NE(MergeEventTarget::metadata(MetadataField::custom_data("a")),
              MergeEventTarget::metadata(MetadataField::custom_data("b")));
}

}  // namespace
}  // namespace kdbxmill::testing
