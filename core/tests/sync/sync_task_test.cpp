// A worker's pass on the runtime's blocking pool: its result handed on, a job that failed turned
// into the pass's error.

#include "sync/sync_task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/fake_sync_host.hpp"
#include "support/scripted_server.hpp"
#include "support/sync_fixture.hpp"

namespace tarnwick::sync {
namespace {

// A host whose first question ends the job with an exception, as a broken invariant in a library
// would.
class ThrowingHost final : public SyncHost {
public:
    std::optional<std::string> vault_sha256() const override { throw std::runtime_error("disk on fire"); }
    kdbxmill::Result<MergedRemote, MergeRefusal> merge_remote(std::span<const std::uint8_t>) override
    {
        return kdbxmill::fail(MergeRefusal{MergeRefusal::Rekeyed{}});
    }
    kdbxmill::Result<void, SyncError> reload() override { return {}; }
    bool opens_with_key(std::span<const std::uint8_t>) const override { return false; }
};

class SyncTask : public ::testing::Test {
protected:
    testing::ScriptedServer server;
    testing::SyncFiles files;
    // The client's URL, database and state paths come from the two members above, so they have to
    // be declared before it. The runtime comes last and is destroyed first, while the server and
    // the files still exist.
    std::shared_ptr<const Client> client =
        testing::client_for(server.url("/dav/Passwords.kdbx"), files.database(), files.state_file(), 3);
    runtime::Runtime runtime{1};
};

TEST_F(SyncTask, ThePassRunsOnTheBlockingPoolAndAnswersItsResult)
{
    // No local file was written and the server has none either, so the pass has nothing to move in
    // either direction and ends as a NoOp.
    server.respond_with(testing::ScriptedResponse{.status = 404, .reason = "Not Found"});
    const auto host = std::make_shared<testing::FakeSyncHost>();
    // The answer has two layers: the outer one says whether waiting for the task worked, the inner
    // one is the pass's own result. Each is asserted before the next is read.
    const auto joined = runtime.block_on(run_sync_blocking(runtime, client, host, SyncRequest::Automatic, files.seams()));
    ASSERT_TRUE(joined);
    ASSERT_TRUE(*joined) << joined->error().message();
    EXPECT_EQ(**joined, SyncOutcome::NoOp{});
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_GE(runtime.blocking_threads(), 1u);
}

TEST_F(SyncTask, AFailedJobIsTheSyncTasksFailure)
{
    const auto joined = runtime.block_on(
        run_sync_blocking(runtime, client, std::make_shared<ThrowingHost>(), SyncRequest::SyncNow, files.seams()));
    // The exception does not spoil the outer layer: the wait still succeeds, and the failure
    // arrives as an ordinary SyncError inside it.
    ASSERT_TRUE(joined);
    ASSERT_FALSE(*joined);
    EXPECT_EQ(joined->error().tag(), SyncError::Tag::State);
    EXPECT_EQ(joined->error().message(), "sync state: the sync task failed: disk on fire");

    // The conversion is called directly here, because a cancelled job has no exception text and
    // gets fixed wording instead.
    const auto cancelled = sync_task_result(kdbxmill::fail(runtime::JoinError::cancelled()));
    EXPECT_EQ(cancelled.error().message(), "sync state: the sync task failed: the task was cancelled");
}

}  // namespace
}  // namespace tarnwick::sync
