#include "format/crypto/argon2/lanes.hpp"

#include <atomic>
#include <barrier>
#include <exception>
#include <thread>
#include <vector>

namespace kdbxmill::argon2 {

namespace {

// Each thread takes the next unfilled segment of the slice until none is left, then waits at the
// barrier; the last to arrive moves the schedule to the next slice before any thread goes on,
// so a slice only starts once every block it may reference is finished.
class SliceSchedule {
public:
    SliceSchedule(const Matrix& matrix, unsigned threads) : matrix_(matrix), barrier_(threads, Advance{this}) {}

    void work()
    {
        SegmentFiller filler(matrix_);
        while (!finished_) {
            for (std::uint32_t lane = take_lane(); lane < matrix_.lanes; lane = take_lane())
                filler.fill({pass_, slice_, lane});
            barrier_.arrive_and_wait();
        }
    }

    // For a helper that could not be started: its place at the barrier given up for good.
    void leave() { barrier_.arrive_and_drop(); }

private:
    struct Advance {
        SliceSchedule* schedule;
        void operator()() noexcept { schedule->advance(); }
    };

    std::uint32_t take_lane() { return next_lane_.fetch_add(1, std::memory_order_relaxed); }

    void advance() noexcept
    {
        next_lane_.store(0, std::memory_order_relaxed);
        if (++slice_ < slices)
            return;
        slice_ = 0;
        finished_ = ++pass_ == matrix_.passes;
    }

    const Matrix& matrix_;
    // Written only by the barrier's completion step, read by the threads between barriers.
    std::uint32_t pass_ = 0;
    std::uint32_t slice_ = 0;
    bool finished_ = false;
    std::atomic<std::uint32_t> next_lane_{0};
    std::barrier<Advance> barrier_;
};

}  // namespace

void fill_matrix(const Matrix& matrix, unsigned threads)
{
    SliceSchedule schedule(matrix, threads);
    std::vector<std::jthread> helpers;
    unsigned started = 0;
    try {
        helpers.reserve(threads - 1);
        for (; started + 1 < threads; ++started)
            helpers.emplace_back([&schedule] { schedule.work(); });
    } catch (const std::exception&) {
        // Out of threads or memory for them: the rest of the work falls to those running.
    }
    for (unsigned missing = threads - 1 - started; missing > 0; --missing)
        schedule.leave();
    schedule.work();
}

}  // namespace kdbxmill::argon2
