#pragma once
// The operating system's random source, and a small interface so callers can supply another.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

#include "util/result.hpp"

namespace kdbxmill {

// Fills the span from getrandom(2), retrying interrupted calls and short reads, and falls back to
// /dev/urandom where the kernel lacks getrandom. Errors are display texts.
Result<void, std::string> os_random_fill(std::span<std::uint8_t> out);

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual Result<void, std::string> fill(std::span<std::uint8_t> out) = 0;

    template <std::size_t N>
    Result<std::array<std::uint8_t, N>, std::string> array()
    {
        std::array<std::uint8_t, N> bytes{};
        TRY(fill(bytes));
        return bytes;
    }
};

class OsRandom final : public RandomSource {
public:
    Result<void, std::string> fill(std::span<std::uint8_t> out) override { return os_random_fill(out); }
};

namespace random_testing {
// Test seam: the system calls behind os_random_fill, replaceable to provoke failures.
struct Backend {
    ssize_t (*getrandom)(void* buffer, std::size_t length, unsigned flags);
    const char* fallback_path;
};
Result<void, std::string> fill_with(std::span<std::uint8_t> out, const Backend& backend);
}  // namespace random_testing

}  // namespace kdbxmill
