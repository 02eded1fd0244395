/*
 * Decides whether the process may lock its memory, does so, and remembers the outcome.
 * apply_memory_lock calls attempt_lock, which reads the soft limit and /proc/self/status and lets
 * memory_lock_refusal judge them before mlockall is tried. The small parsers above it turn lines
 * of the status text into numbers. The outcome is kept in one variable under state_mutex, from
 * which memory_lock_status copies.
 */
#include "config/memory_lock.hpp"

#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

namespace tarnwick::config {
namespace {

constexpr std::uint64_t headroom = 1073741824;               // 1 GiB
// The largest KiB count that can be multiplied by 1024 in 64 bits: 2^54 times 2^10 would already
// be 2^64 and wrap to 0.
constexpr std::uint64_t max_vm_size_kib = (std::uint64_t{1} << 54) - 1;
// CAP_IPC_LOCK is capability number 14 on Linux, hence bit 14 of the mask.
constexpr std::uint64_t cap_ipc_lock_bit = std::uint64_t{1} << 14;

std::string_view trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// What follows the label on the first line that starts with it, trimmed.
std::optional<std::string_view> field(std::string_view status, std::string_view label)
{
    // A last line without a line feed ends at the text's end; start then passes the size and the
    // loop stops.
    for (std::size_t start = 0; start < status.size();) {
        std::size_t end = status.find('\n', start);
        if (end == std::string_view::npos)
            end = status.size();
        const std::string_view line = status.substr(start, end - start);
        if (line.starts_with(label))
            return trim(line.substr(label.size()));
        start = end + 1;
    }
    return std::nullopt;
}

// CapEff is a hexadecimal mask of at most 16 digits, which is 64 bits. For example,
// "0000000000004000" has bit 14 set and gives true. A missing or malformed value counts as not
// holding the capability, so the limit still applies.
bool holds_ipc_lock(std::string_view status)
{
    const auto caps = field(status, "CapEff:");
    if (!caps || caps->empty() || caps->size() > 16)
        return false;
    std::uint64_t bits = 0;
    const auto [end, error] = std::from_chars(caps->data(), caps->data() + caps->size(), bits, 16);
    if (error != std::errc() || end != caps->data() + caps->size())
        return false;
    return (bits & cap_ipc_lock_bit) != 0;
}

// Turns "VmSize:   12345 kB" into 12345. The digits are checked beforehand, so from_chars can fail
// only by overflow and the end pointer needs no test.
std::optional<std::uint64_t> vm_size_kib(std::string_view status)
{
    const auto size = field(status, "VmSize:");
    if (!size || !size->ends_with("kB"))
        return std::nullopt;
    const std::string_view digits = trim(size->substr(0, size->size() - 2));
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t kib = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), kib);
    if (error != std::errc() || kib > max_vm_size_kib)
        return std::nullopt;
    return kib;
}

// If the file cannot be opened the result is an empty string, which memory_lock_refusal then
// reports as failed with error number 0.
std::string read_proc_status()
{
    std::ifstream in("/proc/self/status", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

MemoryLock attempt_lock()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0)
        return MemoryLock::failed(errno);
    const std::optional<std::uint64_t> soft =
        limit.rlim_cur == RLIM_INFINITY ? std::nullopt : std::optional<std::uint64_t>(limit.rlim_cur);
    if (auto refusal = memory_lock_refusal(soft, read_proc_status()))
        return *refusal;
    // MCL_FUTURE covers mappings made later, and MCL_ONFAULT locks pages as they are first touched
    // instead of bringing every mapped page into RAM at once.
    if (mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0)
        return MemoryLock::failed(errno);
    return MemoryLock::locked();
}

std::mutex state_mutex;
MemoryLock state;  // guarded by state_mutex

}  // namespace

// Doubled braces in the fmt strings come out as single ones. An absent limit is written as null,
// so the limit_kib key is present for this state either way.
std::string MemoryLock::to_json() const
{
    switch (state) {
    case State::Off: return R"({"state":"off"})";
    case State::Locked: return R"({"state":"locked"})";
    case State::LimitTooLow:
        return limit_kib ? fmt::format(R"({{"state":"limit_too_low","limit_kib":{}}})", *limit_kib)
                         : std::string(R"({"state":"limit_too_low","limit_kib":null})");
    case State::Failed: return fmt::format(R"({{"state":"failed","errno":{}}})", error_number);
    case State::Unsupported: return R"({"state":"unsupported"})";
    }
    return {};
}

std::optional<MemoryLock> memory_lock_refusal(std::optional<std::uint64_t> soft_limit,
                                              std::string_view proc_status)
{
    std::optional<std::uint64_t> limit = soft_limit;
    // The capability lifts the limit but not the need for a readable size: without VmSize the
    // answer is failed(0) even when no limit applies.
    if (limit && holds_ipc_lock(proc_status))
        limit.reset();
    const auto kib = vm_size_kib(proc_status);
    if (!kib)
        return MemoryLock::failed(0);
    if (!limit)
        return std::nullopt;
    const std::uint64_t bytes = *kib * 1024;
    // Tested before the sum is formed, since a wrapped sum would look small and pass. With a
    // VmSize of 1048576 kB the need is 2147483648 bytes; a limit of 8388608 is refused and
    // reported as 8192 KiB, while a limit exactly equal to the need passes.
    const bool overflows = bytes > UINT64_MAX - headroom;
    if (overflows || *limit < bytes + headroom)
        return MemoryLock::limit_too_low(*limit / 1024);
    return std::nullopt;
}

MemoryLock apply_memory_lock(bool on)
{
    MemoryLock outcome = MemoryLock::off();
    if (on)
        outcome = attempt_lock();
    else
        (void)munlockall();
    // Taken only after the system calls, so readers of the status do not wait while memory is
    // being locked.
    const std::lock_guard guard(state_mutex);
    state = outcome;
    return outcome;
}

MemoryLock memory_lock_status()
{
    const std::lock_guard guard(state_mutex);
    return state;
}

}  // namespace tarnwick::config
