/*
 * Runs tasks that wait for a socket to become readable, using connected local pairs so that the
 * test or a writer thread can act on the far end. Bytes and a hang-up both have to wake a task,
 * and a wait that loses a race must be withdrawn. The pair owns the descriptors and the wait
 * borrows them, so a pair has to outlive the tasks watching it.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "runtime/descriptor_ready.hpp"
#include "runtime/runtime.hpp"
#include "runtime/select.hpp"
#include "runtime/timer.hpp"

namespace tarnwick::runtime {
namespace {

// Closes both ends when it goes. The sockets are non-blocking, so a read that finds nothing
// returns -1 at once and does not hold up a runtime thread.
struct SocketPair {
    int a = -1, b = -1;
    SocketPair()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        a = fds[0];
        b = fds[1];
    }
    ~SocketPair()
    {
        ::close(a);
        ::close(b);
    }
};

TEST(Descriptors, ATaskWakesWhenItsSocketHasBytesAndTheDescriptorStaysOpen)
{
    Runtime runtime;
    SocketPair pair;
    auto reader = runtime.spawn([&]() -> Task<int> {
        co_await readable(runtime.descriptors(), pair.a);
        char byte = 0;
        co_return ::read(pair.a, &byte, 1) == 1 ? byte : -1;
    });
    // Leaves time for the task to reach its wait. Being finished now would mean it woke without
    // any bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(reader.is_finished());
    ASSERT_EQ(::write(pair.b, "x", 1), 1);
    EXPECT_EQ(reader.join(), 'x');
    // The wait let go of the descriptor without closing it.
    ASSERT_EQ(::write(pair.a, "y", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(pair.b, &byte, 1), 1);
}

TEST(Descriptors, AHangUpCountsAsReadyAndAWaitThatLostItsRaceIsUndone)
{
    Runtime runtime;
    SocketPair pair;
    auto waiter = runtime.spawn([&]() -> Task<std::size_t> {
        // Nothing is written, so the timer at index 1 wins after 20 ms. The next task waits on the
        // same descriptor, which needs this wait to be gone.
        auto fired = co_await select_in_order(readable(runtime.descriptors(), pair.a),
                                              sleep_for(runtime.timers(), std::chrono::milliseconds(20)));
        co_return fired.index();
    });
    EXPECT_EQ(waiter.join(), 1u);  // the timer won; the socket's wait was taken back
    auto hung_up = runtime.spawn([&]() -> Task<bool> {
        co_await readable(runtime.descriptors(), pair.a);
        co_return true;
    });
    ::shutdown(pair.b, SHUT_WR);
    // End of file on a counts as readable. Just the direction from b to a was shut down, so a can
    // still be written.
    EXPECT_EQ(hung_up.join(), true);
    EXPECT_TRUE(descriptor_ready_now(pair.a, Readiness::Write));
}

TEST(Descriptors, ManySocketsAreWatchedAtOnceFromManyThreads)
{
    Runtime runtime(4);
    constexpr int count = 32;
    // Held by pointer, so growing the vector moves pointers and runs no destructor that would
    // close descriptors in use.
    std::vector<std::unique_ptr<SocketPair>> pairs;
    std::vector<JoinHandle<int>> readers;
    for (int i = 0; i < count; ++i) {
        pairs.push_back(std::make_unique<SocketPair>());
        const int fd = pairs.back()->a;
        readers.push_back(runtime.spawn([&runtime, fd]() -> Task<int> {
            int total = 0;
            // Reading comes first and waiting follows an empty read, so bytes that arrived early
            // are not missed. One read may take up to 8 bytes, hence round counts bytes and not
            // reads.
            for (int round = 0; round < 20;) {
                char bytes[8];
                const ssize_t n = ::read(fd, bytes, sizeof bytes);
                if (n > 0) {
                    total += static_cast<int>(n);
                    round += static_cast<int>(n);
                    continue;
                }
                co_await readable(runtime.descriptors(), fd);
            }
            co_return total;
        }));
    }
    std::vector<std::jthread> writers;
    for (int i = 0; i < count; ++i)
        writers.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                ASSERT_EQ(::write(pairs[static_cast<std::size_t>(i)]->b, "z", 1), 1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    // Destroying a jthread joins it, so the writers are done before the readers' totals are
    // checked.
    writers.clear();
    for (const auto& reader : readers)
        EXPECT_EQ(reader.join(), 20);
}

}  // namespace
}  // namespace tarnwick::runtime
