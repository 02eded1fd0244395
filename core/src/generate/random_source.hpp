#pragma once
// The operating system's random source, read 4 bytes at a time. The program has no generator or
// seed of its own: every word comes fresh from the kernel.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <sys/types.h>

#include "util/result.hpp"

namespace tarnwick::generate {

// Where random_below takes its 32-bit words from.
class WordSource {
public:
    virtual ~WordSource() = default;
    // 4 fresh random bytes read as a little-endian number, or the source's text for its failure.
    virtual kdbxmill::Result<std::uint32_t, std::string> next_word() = 0;
};

// getrandom with no flags, which blocks until the kernel's pool is ready. Where the C library
// lacks it, or the first draw finds it refused as unsupported or not permitted, /dev/urandom
// instead, opened once after /dev/random has become readable (the pool is ready then too).
// Failure texts: "{description} (os error {n})" for a system error, "errno: did not return a
// positive value" for a failed call without an error number, "unexpected situation" for a read
// that gave nothing or more than asked. Safe to draw from on several threads at once.
class OsRandom final : public WordSource {
public:
    // The system calls behind the source; tests replace them to reach each failure.
    struct Backend {
        ssize_t (*getrandom)(void* buffer, std::size_t length, unsigned flags);  // null: absent
        const char* readiness_path;  // polled until readable before the device is opened
        const char* device_path;
    };
    static const Backend system_backend;

    explicit OsRandom(const Backend& backend) : backend_(backend) {}
    ~OsRandom() override;
    OsRandom(const OsRandom&) = delete;
    OsRandom& operator=(const OsRandom&) = delete;

    kdbxmill::Result<std::uint32_t, std::string> next_word() override;

private:
    enum class Choice : std::uint8_t { Undecided, Getrandom, Device };

    kdbxmill::Result<void, std::string> fill(std::span<std::uint8_t> out);
    kdbxmill::Result<int, std::string> device();

    Backend backend_;
    std::atomic<Choice> choice_{Choice::Undecided};
    std::atomic<int> device_{-1};
    std::mutex device_opening_;  // one thread opens the device while the others wait
};

// The process's one source, over the real system calls.
OsRandom& os_random();

}  // namespace tarnwick::generate
