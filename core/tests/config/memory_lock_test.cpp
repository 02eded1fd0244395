/*
 * Tests the decision whether locking the process memory can be tried, the JSON form of the
 * outcome, and the real lock. The decision is a plain function of a limit and the text of a
 * process status, so a table of made-up inputs covers it. The real lock changes the whole process,
 * so it is applied and released in a forked child, which reports what it found through its exit
 * code.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "config/memory_lock.hpp"

namespace tarnwick::config {
namespace {

constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t gib = 1024 * mib;

// Builds a status text as the kernel lays it out, with tabs after the names. The caller gives the
// VmSize value with its unit, so that malformed ones can be tried too. The neighbouring VmPeak and
// CapInh lines must not be mistaken for the ones wanted.
std::string status(std::string_view cap_eff, std::string_view vm_size)
{
    return fmt::format("Name:\ttest\nVmPeak:\t 9 kB\nVmSize:\t{}\nVmLck:\t       0 kB\nCapInh:\t0\nCapEff:\t{}\n",
                       vm_size, cap_eff);
}

TEST(MemoryLock, DecidesFromTheLimitTheCapabilityAndTheProcessSize)
{
    const std::string two_gib = "2097152 kB";
    struct Case {
        const char* what;
        // No value means that there is no limit.
        std::optional<std::uint64_t> soft_limit;
        std::string status;
        // No value means no refusal, so locking may be tried.
        std::optional<MemoryLock> expected;
    };
    // The limit must cover the process size plus 1 GiB. For 2097152 kB, which is 2 GiB, that makes
    // 3 GiB: a limit of just that passes, and one byte less is refused and reported as 3145727
    // KiB. CAP_IPC_LOCK is bit 14, or 0x4000, which is clear in ...bfff. The largest VmSize, 2^54
    // - 1 kB, still fits in 64 bits as bytes, but adding 1 GiB would wrap round to a small need,
    // so that case must be refused and not passed.
    const Case cases[] = {
        {"limit below size + 1 GiB", 64 * mib, status("0000000000000000", two_gib), MemoryLock::limit_too_low(65536)},
        {"unlimited: locking is tried", std::nullopt, status("0000000000000000", two_gib), std::nullopt},
        {"unlimited without CapEff", std::nullopt, "VmSize:\t 100 kB\n", std::nullopt},
        {"CAP_IPC_LOCK alone lifts the limit", 64 * mib, status("0000000000004000", two_gib), std::nullopt},
        {"CapEff in upper case, short", 64 * mib, status("FFFFFFFF", two_gib), std::nullopt},
        {"CapEff without the bit", 64 * mib, status("000001fffeffbfff", two_gib), MemoryLock::limit_too_low(65536)},
        {"CapEff of 17 digits", 64 * mib, status("00000000000004000", two_gib), MemoryLock::limit_too_low(65536)},
        {"CapEff not hexadecimal", 64 * mib, status("40g0", two_gib), MemoryLock::limit_too_low(65536)},
        {"only the first CapEff counts", 64 * mib, status("0", two_gib) + "CapEff:\t4000\n",
         MemoryLock::limit_too_low(65536)},
        {"limit exactly size + 1 GiB", 2 * gib + gib, status("0", two_gib), std::nullopt},
        {"limit one byte short", 2 * gib + gib - 1, status("0", two_gib), MemoryLock::limit_too_low(3 * mib - 1)},
        {"limit in KiB rounded down", 1023, status("0", "1 kB"), MemoryLock::limit_too_low(0)},
        {"no VmSize line", std::nullopt, "CapEff:\t0\n", MemoryLock::failed(0)},
        {"VmSize in another unit", 64 * mib, status("0", "2048 MB"), MemoryLock::failed(0)},
        {"VmSize without digits", 64 * mib, status("0", " kB"), MemoryLock::failed(0)},
        {"VmSize with a sign", std::nullopt, status("0", "+5 kB"), MemoryLock::failed(0)},
        {"VmSize past 2^54 - 1", std::nullopt, status("0", "18014398509481984 kB"), MemoryLock::failed(0)},
        {"VmSize past 64 bits", std::nullopt, status("0", "99999999999999999999999 kB"), MemoryLock::failed(0)},
        {"largest VmSize, unlimited", std::nullopt, status("0", "18014398509481983 kB"), std::nullopt},
        {"largest VmSize overflows the need", UINT64_MAX - 1, status("0", "18014398509481983 kB"),
         MemoryLock::limit_too_low((UINT64_MAX - 1) / 1024)},
        {"size checked before CapEff matters", 64 * mib, status("4000", "lots"), MemoryLock::failed(0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memory_lock_refusal(c.soft_limit, c.status), c.expected) << c.what;
}

TEST(MemoryLock, WireFormNamesTheStateFirst)
{
    EXPECT_EQ(MemoryLock::off().to_json(), R"({"state":"off"})");
    EXPECT_EQ(MemoryLock::locked().to_json(), R"({"state":"locked"})");
    EXPECT_EQ(MemoryLock::limit_too_low(65536).to_json(), R"({"state":"limit_too_low","limit_kib":65536})");
    // An unknown limit is written as null; the key is not left out.
    EXPECT_EQ(MemoryLock::limit_too_low(std::nullopt).to_json(), R"({"state":"limit_too_low","limit_kib":null})");
    EXPECT_EQ(MemoryLock::failed(12).to_json(), R"({"state":"failed","errno":12})");
    EXPECT_EQ(MemoryLock::unsupported().to_json(), R"({"state":"unsupported"})");
}

std::uint64_t locked_kib()
{
    std::ifstream in("/proc/self/status");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find("VmLck:");
    // The 6 skips "VmLck:" itself. std::stoull then passes over the blanks and stops before the
    // unit.
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 6));
}

// AddressSanitizer replaces mlockall and munlockall by calls that do nothing, so there the kernel's
// count of locked memory cannot confirm the outcome. g++ says it is there with a macro, clang with
// a feature test.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kernel_count_shows_locks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kernel_count_shows_locks = false;
#else
constexpr bool kernel_count_shows_locks = true;
#endif
#else
constexpr bool kernel_count_shows_locks = true;
#endif

// The real call runs in a child, so that this test process never holds its memory locked.
TEST(MemoryLock, LocksAndUnlocksTheProcessForReal)
{
    // The child inherits this state, so its checks start from "off".
    EXPECT_EQ(memory_lock_status(), MemoryLock::off());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // A failed gtest check in the child would not reach the parent, so each check has an exit code
    // of its own from 10 up. _exit leaves without running the exit handlers and buffers copied
    // from the parent.
    if (child == 0) {
        const MemoryLock on = apply_memory_lock(true);
        if (!(memory_lock_status() == on))
            _exit(10);
        // A lock reported as held must show in the kernel's own count, wherever that count can be
        // relied on.
        if (kernel_count_shows_locks && on.state == MemoryLock::State::Locked && locked_kib() == 0)
            _exit(11);
        const bool explained = on.state == MemoryLock::State::Locked ||
                               on.state == MemoryLock::State::LimitTooLow ||
                               (on.state == MemoryLock::State::Failed && on.error_number != 0);
        if (!explained)
            _exit(12);
        if (!(apply_memory_lock(false) == MemoryLock::off()) || !(memory_lock_status() == MemoryLock::off()))
            _exit(13);
        // This check needs no exception for AddressSanitizer: where nothing was ever locked, the
        // count is zero as well.
        if (locked_kib() != 0)
            _exit(14);
        _exit(on.state == MemoryLock::State::Locked ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this has to hold before the code is looked
    // at.
    ASSERT_TRUE(WIFEXITED(status));
    // Exit 1: this machine refused the lock with a stated reason (no CAP_IPC_LOCK, a low limit).
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << "child exit " << WEXITSTATUS(status);
    // Root usually has CAP_IPC_LOCK, but may lack it, for instance in a container. The refusal is
    // therefore printed and does not fail the test.
    if (geteuid() == 0 && WEXITSTATUS(status) == 1)
        std::printf("memory was not locked here although running as root\n");
}

}  // namespace
}  // namespace tarnwick::config
