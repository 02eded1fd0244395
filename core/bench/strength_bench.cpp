// Times one password-strength estimate of a 100-character password, the longest the estimator
// reads (characters after the 100th are ignored), for passwords of four kinds: random printable
// characters, common words run together, look-alike characters of every letter (the most
// readings to try), and a repeated piece. The word lists are built before timing starts, as they
// are once per process. Run a Release build; the target is at most 2 ms an estimate.
//
//     strength_bench [--benchmark_repetitions=N ...]

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>

#include "strength/strength.hpp"

namespace {

using tarnwick::strength::estimate;

std::string random_printable(std::size_t length)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> printable(0x21, 0x7E);
    std::string text;
    for (std::size_t k = 0; k < length; ++k)
        text += static_cast<char>(printable(random));
    return text;
}

std::string repeated_to(std::string_view piece, std::size_t length)
{
    std::string text;
    while (text.size() < length)
        text += piece;
    text.resize(length);
    return text;
}

void estimate_of(benchmark::State& state, const std::string& password)
{
    const std::string_view words[] = {"Jane Doe"};
    (void)estimate("warm up", words, 2026);
    for (auto _ : state)
        benchmark::DoNotOptimize(estimate(password, words, 2026));
    state.counters["chars"] = static_cast<double>(password.size());
}

BENCHMARK_CAPTURE(estimate_of, random_printable, random_printable(100))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(estimate_of, common_words, repeated_to("correcthorsebatterystaplepasswordmonkeydragon", 100))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(estimate_of, look_alikes, repeated_to("p4$$w0rd@8({[<3691!|7+5%2", 100))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(estimate_of, repeated_piece, repeated_to("abc1", 100))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
