#pragma once
// What the command benchmarks share: one call sent through the dispatcher and waited for, and
// the median and 99th percentile of many.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <time.h>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "commands/command_table.hpp"
#include "dispatch/dispatcher.hpp"

namespace tarnwick::app::bench {

using Clock = std::chrono::steady_clock;

// The CPU time of the whole process so far: every thread a call passes through counts, and a
// machine busy with other work does not inflate it as it does the wall-clock figures.
inline double process_cpu_micros()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The wall-clock times of the calls, and the process's CPU time over all of them.
struct Samples {
    std::vector<Clock::duration> wall;
    double cpu_micros = -1;  // none when negative
};

inline void report(std::string_view what, Samples samples)
{
    std::vector<Clock::duration>& wall = samples.wall;
    std::sort(wall.begin(), wall.end());
    const auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    fmt::print("{:<52} calls {:>6}  median {:>10.1f} µs  p99 {:>10.1f} µs", what, wall.size(),
               micros(wall[wall.size() / 2]), micros(wall[wall.size() * 99 / 100]));
    if (samples.cpu_micros >= 0)
        fmt::print("  cpu/call {:>10.1f} µs", samples.cpu_micros / static_cast<double>(wall.size()));
    fmt::print("\n");
    std::fflush(stdout);
}

inline void report(std::string_view what, std::vector<Clock::duration> wall)
{
    report(what, Samples{std::move(wall)});
}

// Sends one call and waits until it is answered (its JSON text into `out`, when given); a refusal
// ends the benchmark with its text.
inline Clock::duration round_trip(AppHandle& handle, const std::string& name, std::string_view args,
                                  std::string* out = nullptr)
{
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    const auto start = Clock::now();
    dispatch(handle, command_table(), json_request(name, args, [&](Reply reply) {
        if (!reply.ok) {
            fmt::print(stderr, "{} refused: {}\n", name, reply.error);
            std::abort();
        }
        const std::lock_guard lock(mutex);
        if (out)
            *out = std::string(reply.json.view());
        done = true;
        answered.notify_one();
    }));
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
    return Clock::now() - start;
}

// `calls` timed round trips after `warm_up` untimed ones.
inline Samples round_trips(AppHandle& handle, const std::string& name, std::string_view args, int calls,
                           int warm_up = 200)
{
    for (int i = 0; i < warm_up; ++i)
        (void)round_trip(handle, name, args);
    Samples samples;
    samples.wall.reserve(static_cast<std::size_t>(calls));
    const double cpu_before = process_cpu_micros();
    for (int i = 0; i < calls; ++i)
        samples.wall.push_back(round_trip(handle, name, args));
    samples.cpu_micros = process_cpu_micros() - cpu_before;
    return samples;
}

}  // namespace tarnwick::app::bench
