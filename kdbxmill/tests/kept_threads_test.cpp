#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "util/kept_threads.hpp"

namespace kdbxmill {
namespace {

struct CountingJob final : KeptJob {
    std::atomic<int> runs = 0;
    std::atomic<bool> done = false;
    void run() override
    {
        runs.fetch_add(1);
        done.store(true);
        done.notify_all();
    }
};

// A job that holds its thread until released.
struct BlockingJob final : KeptJob {
    std::latch started{1};
    std::latch release{1};
    void run() override
    {
        started.count_down();
        release.wait();
    }
};

// A job that holds its thread until every thread holds one: then all of them have started.
struct MeetingJob final : KeptJob {
    explicit MeetingJob(std::latch& everyone) : everyone(everyone) {}
    void run() override
    {
        everyone.arrive_and_wait();
        done.count_down();
    }
    std::latch& everyone;
    std::latch done{1};
};

// Several callers post at once and each takes back some of its own jobs to run itself, as the
// gzip writer does: every job runs exactly once, on a thread or on its caller.
TEST(KeptThreads, JobsOfCallersAtOnceEachRunOnce)
{
    KeptThreads threads(3);
    ASSERT_EQ(threads.size(), 3u);
    constexpr int callers = 4;
    constexpr int jobs_each = 500;
    std::vector<std::vector<CountingJob>> jobs(callers);
    for (auto& own : jobs)
        own = std::vector<CountingJob>(jobs_each);
    std::latch start(callers);
    std::vector<std::thread> actors;
    std::atomic<int> taken_back = 0;
    for (int c = 0; c < callers; ++c)
        actors.emplace_back([&, c] {
            start.arrive_and_wait();
            for (CountingJob& job : jobs[static_cast<std::size_t>(c)])
                threads.post(job);
            for (int i = jobs_each - 1; i >= 0; i -= 3) {
                CountingJob& job = jobs[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
                if (threads.take_back(job)) {
                    job.run();
                    taken_back.fetch_add(1);
                }
            }
            for (CountingJob& job : jobs[static_cast<std::size_t>(c)])
                job.done.wait(false);
        });
    for (std::thread& actor : actors)
        actor.join();
    for (const auto& own : jobs)
        for (const CountingJob& job : own)
            EXPECT_EQ(job.runs.load(), 1);
    // Taking back is a race with the threads; whatever its outcome, nothing ran twice.
    EXPECT_LE(taken_back.load(), callers * (jobs_each / 3 + 1));
}

// A job not yet started can be taken back once; a started one cannot.
TEST(KeptThreads, OnlyAJobNotStartedIsTakenBack)
{
    KeptThreads threads(1);
    BlockingJob blocker;
    CountingJob waiting;
    threads.post(blocker);
    blocker.started.wait();
    threads.post(waiting);
    EXPECT_FALSE(threads.take_back(blocker));
    EXPECT_TRUE(threads.take_back(waiting));
    EXPECT_FALSE(threads.take_back(waiting));
    blocker.release.count_down();
    CountingJob after;
    threads.post(after);
    after.done.wait(false);
    EXPECT_EQ(waiting.runs.load(), 0);
    EXPECT_EQ(after.runs.load(), 1);
}

TEST(KeptThreads, TheSharedThreadsLeaveACoreToTheCaller)
{
    KeptThreads* shared = KeptThreads::shared();
    if (shared == nullptr)
        GTEST_SKIP() << "a single core";
    EXPECT_GE(shared->size(), 1u);
    EXPECT_LE(shared->size(), KeptThreads::most);
    EXPECT_LT(shared->size(), std::max(2u, std::thread::hardware_concurrency()));
    EXPECT_EQ(KeptThreads::shared(), shared);
}

// A child forked while the threads wait has none of them, and its copy of their lock and condition
// may be mid-use: it must neither post to them nor wait for them at its exit (a crash-safety test
// that kills a saving child hung there), so it is given no threads and does its work itself.
TEST(KeptThreads, AForkedChildIsGivenNoneAndEndsWithoutWaitingForThem)
{
    KeptThreads* shared = KeptThreads::shared();
    if (shared == nullptr)
        GTEST_SKIP() << "a single core";
    // The first call makes the threads. The fork waits until each has started and is back in its
    // wait: a thread still starting can hold the sanitizers' allocator lock, which has no fork
    // handler, and the child's first free would wait for it for ever.
    std::latch everyone(static_cast<std::ptrdiff_t>(shared->size()));
    std::vector<std::unique_ptr<MeetingJob>> meetings;
    for (std::size_t i = 0; i < shared->size(); ++i) {
        meetings.push_back(std::make_unique<MeetingJob>(everyone));
        shared->post(*meetings.back());
    }
    for (const auto& meeting : meetings)
        meeting->done.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        // exit(), not _exit(): the process's static objects are destroyed as at any end.
        std::exit(KeptThreads::shared() == nullptr ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child was handed the parent's threads";
    EXPECT_EQ(KeptThreads::shared(), shared);
}

}  // namespace
}  // namespace kdbxmill
