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

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "dispatch/dispatcher.hpp"

namespace tarnwick::app::bench {

using Clock = std::chrono::steady_clock;

inline void report(std::string_view what, std::vector<Clock::duration> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    fmt::print("{:<52} calls {:>6}  median {:>10.1f} µs  p99 {:>10.1f} µs\n", what, samples.size(),
               micros(samples[samples.size() / 2]), micros(samples[samples.size() * 99 / 100]));
    std::fflush(stdout);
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
    dispatch(handle, json_request(name, args, [&](Reply reply) {
        if (!reply.ok) {
            fmt::print(stderr, "{} refused: {}\n", name, reply.json.view());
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
inline std::vector<Clock::duration> round_trips(AppHandle& handle, const std::string& name, std::string_view args,
                                                int calls, int warm_up = 200)
{
    for (int i = 0; i < warm_up; ++i)
        (void)round_trip(handle, name, args);
    std::vector<Clock::duration> samples;
    samples.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i)
        samples.push_back(round_trip(handle, name, args));
    return samples;
}

}  // namespace tarnwick::app::bench
