/*
 * Pins the values a sync pass reports and how they are kept: the debug text and equality of
 * SyncOutcome, the numbers behind SyncRequest, and what record_result leaves in the state file.
 * The RecordResult tests hand a finished result to record_result with a client whose state file
 * lies in a temporary directory, then load that file again and compare it. An error is stored
 * there with the clock's time, and an outcome clears it, but the file is written only when
 * something changes.
 */
#include "sync/sync_outcome.hpp"

#include <gtest/gtest.h>

#include "support/fault_plan.hpp"
#include "support/sync_fixture.hpp"
#include "sync/record_result.hpp"
#include "sync/state_file.hpp"

namespace tarnwick::sync {
namespace {

using system::FileOp;

TEST(SyncOutcome, DebugFormIsTheVariantNameWithMergeAndConflictPayloads)
{
    struct Case {
        SyncOutcome outcome;
        std::string_view text;
    };
    // Only Merged and ConflictDetected show a payload. Strings and the path are quoted, with inner
    // quotes escaped, and empty lists print as [].
    const Case cases[] = {
        {SyncOutcome::NoOp{}, "NoOp"},
        {SyncOutcome::Uploaded{}, "Uploaded"},
        {SyncOutcome::Downloaded{}, "Downloaded"},
        {SyncOutcome::StateRecorded{}, "StateRecorded"},
        {SyncOutcome::Merged{MergeSummary{{"added \"x\""}, {}}},
         R"(Merged(MergeSummary { changes: ["added \"x\""], warnings: [] }))"},
        {SyncOutcome::Merged{}, "Merged(MergeSummary { changes: [], warnings: [] })"},
        {SyncOutcome::ConflictDetected{"/d/P.conflict-20250301T101500.250Z.kdbx"},
         R"(ConflictDetected("/d/P.conflict-20250301T101500.250Z.kdbx"))"},
        {SyncOutcome::ConflictPending{}, "ConflictPending"},
        {SyncOutcome::Resolved{}, "Resolved"},
        {SyncOutcome::Raced{}, "Raced"},
        {SyncOutcome::Busy{}, "Busy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(debug_text(c.outcome), c.text);
    EXPECT_EQ(debug_text(MergeSummary{{"a", "b"}, {"w"}}), R"(MergeSummary { changes: ["a", "b"], warnings: ["w"] })");
}

TEST(SyncOutcome, ComparesPayloadsToo)
{
    EXPECT_EQ(SyncOutcome(SyncOutcome::Raced{}), SyncOutcome::Raced{});
    EXPECT_NE(SyncOutcome(SyncOutcome::Raced{}), SyncOutcome::Uploaded{});
    // The payload compares as a path, element by element, so a doubled slash makes no difference.
    EXPECT_EQ(SyncOutcome(SyncOutcome::ConflictDetected{"/d//x.kdbx"}), SyncOutcome::ConflictDetected{"/d/x.kdbx"});
    EXPECT_NE(SyncOutcome(SyncOutcome::ConflictDetected{"/d/x.kdbx"}), SyncOutcome::ConflictDetected{"/d/y.kdbx"});
    // The same text sits once among the changes and once among the warnings, so the comparison has
    // to keep the two lists apart.
    const SyncOutcome change = SyncOutcome::Merged{MergeSummary{{"a"}, {}}};
    const SyncOutcome warning = SyncOutcome::Merged{MergeSummary{{}, {"a"}}};
    EXPECT_NE(change, warning);
    EXPECT_EQ(SyncOutcome(SyncOutcome::Busy{}).tag(), SyncOutcome::Tag::Busy);
}

TEST(SyncRequest, ResolutionsTravelInTheFirstTwoBytes)
{
    EXPECT_EQ(resolution_of(static_cast<SyncRequest>(0)), Resolution::Mine);
    EXPECT_EQ(resolution_of(static_cast<SyncRequest>(1)), Resolution::Theirs);
    for (const SyncRequest pass : {SyncRequest::Automatic, SyncRequest::SyncNow, SyncRequest::AfterResume})
        EXPECT_EQ(resolution_of(pass), std::nullopt);
    // Together with 0 and 1 above, this pins the numbers: a request inserted before AfterResume
    // would shift it and fail here.
    EXPECT_EQ(static_cast<int>(SyncRequest::AfterResume), 4);
}

class RecordResult : public ::testing::Test {
protected:
    SyncState stored() const { return load_sync_state(files.state_file()).value(); }
    void record(const kdbxmill::Result<SyncOutcome, SyncError>& result) { record_result(*client, result, files.seams()); }

    testing::SyncFiles files;
    // Declared after files because its initialiser reads paths from there, and members are
    // initialised in the order of their declaration.
    std::shared_ptr<const Client> client =
        testing::client_for("http://127.0.0.1:9/dav/Passwords.kdbx", files.database(), files.state_file(), 3);
};

TEST_F(RecordResult, AnErrorIsStoredWithTheTimeAndAnOutcomeClearsIt)
{
    SyncState before;
    // An unrelated field that has to survive both the storing and the clearing of the error.
    before.remote_backups = {"a"};
    ASSERT_TRUE(save_sync_state(files.state_file(), before));

    record(kdbxmill::fail(SyncError{SyncError::Webdav{503, "https://h/db.kdbx"}}));
    SyncState expected = before;
    // The error carries only the number 503 and the address; the reason phrase is added when its
    // text is made.
    expected.last_error = ErrorRecord{files.now(), "webdav: 503 Service Unavailable for https://h/db.kdbx"};
    EXPECT_EQ(stored(), expected);

    // The clock moves on so that a time written by the second call would show. Clearing leaves no
    // trace: the state equals the one before the error.
    files.clock.advance(std::chrono::seconds(1));
    record(SyncOutcome::NoOp{});
    EXPECT_EQ(stored(), before);
}

TEST_F(RecordResult, AnOutcomeWithNothingToClearWritesNothing)
{
    record(SyncOutcome::Uploaded{});
    EXPECT_FALSE(std::filesystem::exists(files.state_file()));

    ASSERT_TRUE(save_sync_state(files.state_file(), SyncState{}));
    // A plan without faults merely counts. Saving would end in a rename, so no rename and a single
    // open mean the state was read and left alone.
    testing::FaultPlan plan;
    record_result(*client, SyncOutcome::Busy{}, SyncSeams{.files = &plan.ops(), .clock = &files.clock});
    EXPECT_EQ(plan.count(FileOp::Rename), 0);
    EXPECT_EQ(plan.count(FileOp::Open), 1);  // the state file read
}

TEST_F(RecordResult, AnErrorWithAnEmptyTextStillLeavesARecord)
{
    // Whether last_error is set tells of a failure, not whether its message has any text, and the
    // time is stored all the same.
    record(kdbxmill::fail(SyncError::io(kdbxmill::IoError::message_only(""))));
    EXPECT_EQ(stored().last_error, (ErrorRecord{files.now(), ""}));
}

TEST_F(RecordResult, NeverFails)
{
    // A state file that does not load is left as it is.
    std::filesystem::create_directories(files.state_file().parent_path());
    // A number stands where the state keeps a list, so loading fails. Writing a fresh state over
    // it would lose whatever the file held.
    testing::write_file(files.state_file(), "remote_backups = 1\n");
    record(kdbxmill::fail(SyncError{SyncError::Merge{"boom"}}));
    EXPECT_EQ(testing::read_text(files.state_file()), "remote_backups = 1\n");

    // A save that fails is dropped.
    std::filesystem::remove(files.state_file());
    testing::FaultPlan plan;
    // The state is saved through a temporary file, so failing to open that one stops the save
    // before the state file itself appears.
    plan.fail(FileOp::Open, ".tmp", EIO);
    record_result(*client, kdbxmill::fail(SyncError{SyncError::Merge{"boom"}}),
                  SyncSeams{.files = &plan.ops(), .clock = &files.clock});
    EXPECT_FALSE(std::filesystem::exists(files.state_file()));
}

}  // namespace
}  // namespace tarnwick::sync
