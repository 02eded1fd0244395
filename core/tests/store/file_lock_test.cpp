/*
 * Takes the lock files kept beside a database and beside a sync state file, and checks their
 * place, their modes, how a second taker waits and what failures answer. The waiting tests share
 * one order: hold the lock, start a second taker on a Waiter's thread, see that it is still
 * blocked after 200 ms, release the lock, then join the thread. Releasing has to come before the
 * join, or the test would hang.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/fault_plan.hpp"
#include "support/lock_in_child.hpp"
#include "support/temp_dir.hpp"
#include "store/file_lock.hpp"
#include "sync/state_lock.hpp"

namespace tarnwick::store {
namespace {

using namespace std::chrono_literals;
using system::FileOp;

// Counts the entries of /proc/self/fd, which exists on Linux. Reading the directory opens a
// descriptor that is counted too, so the number is of use just for comparing two calls.
std::size_t open_descriptors()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator{}));
}

// Runs `take` on a thread and tells whether it is still waiting after a while.
class Waiter {
public:
    // The callable is copied into the thread, but what it captures by reference is not, so those
    // objects have to outlive the Waiter.
    template <class Take>
    explicit Waiter(Take take) : thread_([this, take] { take(); done_ = true; }) {}
    // Sleeps for the whole delay, then answers false if the taking has ended in the meantime.
    bool still_waiting_after(std::chrono::milliseconds delay)
    {
        std::this_thread::sleep_for(delay);
        return !done_;
    }
    void finish()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool done() const { return done_; }

private:
    // Declared before the thread because members are initialised in this order and the thread may
    // set the flag as soon as it starts. Destruction runs the other way, so the thread is joined
    // while the flag still exists.
    std::atomic<bool> done_{false};
    std::jthread thread_;
};

TEST(LockDatabase, CreatesItsLockFileBesideTheDatabaseWithMode0600)
{
    const testing::TempDir dir;
    const auto lock = lock_database(dir / "Passwords.kdbx");
    ASSERT_TRUE(lock) << lock.error().message();
    EXPECT_EQ(lock->path(), dir / "Passwords.kdbx.lock-twk");
    EXPECT_EQ(testing::mode_of(dir / "Passwords.kdbx.lock-twk"), 0600u);
    // Locking works before the database exists and does not create it.
    EXPECT_FALSE(std::filesystem::exists(dir / "Passwords.kdbx"));
}

TEST(LockDatabase, ALockFileWithAWiderModeIsNarrowed)
{
    const testing::TempDir dir;
    testing::write_file(dir / "Passwords.kdbx.lock-twk", "", 0644);
    ASSERT_TRUE(lock_database(dir / "Passwords.kdbx"));
    EXPECT_EQ(testing::mode_of(dir / "Passwords.kdbx.lock-twk"), 0600u);
}

TEST(LockDatabase, ASymbolicLinkIsRefusedAndLeftInPlace)
{
    const testing::TempDir dir;
    // The link's target does not exist. An open that followed the link could create it, which the
    // last check of this test would notice.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "Passwords.kdbx.lock-twk");
    const auto lock = lock_database(dir / "Passwords.kdbx");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().message(), (dir / "Passwords.kdbx.lock-twk").string() + " is a link, not a lock file");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Passwords.kdbx.lock-twk"));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST(LockDatabase, WaitsForASecondDescriptorInTheSameProcess)
{
    const testing::TempDir dir;
    // Held in an optional so that reset() can release the lock in the middle of the test.
    std::optional<FileLock> held = lock_database(dir / "Passwords.kdbx").value();
    // The lock has to belong to the open descriptor: classic POSIX record locks belong to the
    // process, and a second taker in the same process would get one at once.
    Waiter waiter([&] { ASSERT_TRUE(lock_database(dir / "Passwords.kdbx")); });
    EXPECT_TRUE(waiter.still_waiting_after(200ms));
    held.reset();
    waiter.finish();
    EXPECT_TRUE(waiter.done());
}

TEST(LockDatabase, WaitsForAnotherProcess)
{
    const testing::TempDir dir;
    testing::LockInChild other(dir / "Passwords.kdbx");
    // Makes sure that the child has the lock before the Waiter starts, as otherwise the Waiter
    // might take it first.
    ASSERT_TRUE(other.held());
    {
        Waiter waiter([&] { ASSERT_TRUE(lock_database(dir / "Passwords.kdbx")); });
        EXPECT_TRUE(waiter.still_waiting_after(200ms));
        other.release();
        waiter.finish();
        EXPECT_TRUE(waiter.done());
    }
}

TEST(LockDatabase, AFailedLockClosesItsDescriptor)
{
    const testing::TempDir dir;
    testing::FaultPlan plan;
    // The lock file is already open when locking fails, so the descriptor count shows whether the
    // error path closes it.
    plan.fail(FileOp::Lock, "lock-twk", EINTR);
    const std::size_t before = open_descriptors();
    const auto lock = lock_database(dir / "Passwords.kdbx", plan.ops());
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().message(), "Interrupted system call (os error 4)");
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(plan.count(FileOp::Lock), 1);  // no retry
}

TEST(StateLock, IsBesideTheStateFileInADirectoryMadeWithMode0700)
{
    const testing::TempDir dir;
    // Neither "data" nor "sync" exists yet; both are made on the way, with mode 0700.
    const std::filesystem::path state = dir / "data" / "sync" / "0123456789abcdef.toml";
    const auto lock = sync::lock_state_dir(state);
    ASSERT_TRUE(lock) << lock.error().message();
    // The state file's extension is replaced: "0123456789abcdef.toml" gives
    // "0123456789abcdef.lock". The database's lock name, in contrast, is appended to the whole
    // file name.
    EXPECT_EQ(lock->path(), dir / "data" / "sync" / "0123456789abcdef.lock");
    EXPECT_EQ(testing::mode_of(dir / "data"), 0700u);
    EXPECT_EQ(testing::mode_of(dir / "data" / "sync"), 0700u);
    EXPECT_EQ(testing::mode_of(lock->path()), 0600u);
}

TEST(StateLock, TryingAnswersNothingAtOnceWhileItIsHeldAndWaitingWaits)
{
    const testing::TempDir dir;
    const std::filesystem::path state = dir / "0123456789abcdef.toml";
    std::optional<FileLock> held = sync::lock_state_dir(state).value();
    // Two layers: the outer result tells whether trying worked, the inner optional whether the
    // lock was free. A held lock is therefore a success with nothing inside.
    const auto tried = sync::try_lock_state_dir(state);
    ASSERT_TRUE(tried) << tried.error().message();
    EXPECT_FALSE(tried->has_value());

    Waiter waiter([&] { ASSERT_TRUE(sync::lock_state_dir(state)); });
    EXPECT_TRUE(waiter.still_waiting_after(200ms));
    held.reset();
    waiter.finish();
    EXPECT_TRUE(sync::try_lock_state_dir(state).value().has_value());
}

TEST(StateLock, OtherFailuresAreIoErrors)
{
    const testing::TempDir dir;
    testing::write_file(dir / "file", "");
    // A regular file stands where a directory is needed, so making the directories fails with
    // ENOTDIR.
    const auto under_a_file = sync::lock_state_dir(dir / "file" / "x.toml");
    ASSERT_FALSE(under_a_file);
    EXPECT_EQ(under_a_file.error().tag(), sync::SyncError::Tag::Io);
    EXPECT_EQ(under_a_file.error().message(), "Not a directory (os error 20)");

    testing::FaultPlan plan;
    // An errno that does not mean "held by someone else" has to come out as an error, not as the
    // empty answer.
    plan.fail(FileOp::Lock, ".lock", EBADF);
    const auto tried = sync::try_lock_state_dir(dir / "x.toml", plan.ops());
    ASSERT_FALSE(tried);
    EXPECT_EQ(tried.error().message(), "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace tarnwick::store
