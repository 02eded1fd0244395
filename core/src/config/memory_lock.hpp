#pragma once
// Keeping the whole process resident in RAM (mlockall), so that no secret is ever swapped out.
// The outcome of the last attempt is one process-wide value, off until the first attempt, which
// the front end reads to tell the user whether locking works and, if not, why.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::config {

struct MemoryLock {
    // In wire order: "off", "locked", "limit_too_low", "failed", "unsupported".
    enum class State { Off, Locked, LimitTooLow, Failed, Unsupported };

    State state = State::Off;
    // LimitTooLow: the locked-memory limit in KiB, rounded down (absent only where unknown).
    std::optional<std::uint64_t> limit_kib;
    // Failed: the error number of the failed call, or 0 when the process size could not be read.
    std::int32_t error_number = 0;

    static MemoryLock off() { return {}; }
    static MemoryLock locked() { return {State::Locked, std::nullopt, 0}; }
    static MemoryLock limit_too_low(std::optional<std::uint64_t> kib) { return {State::LimitTooLow, kib, 0}; }
    static MemoryLock failed(std::int32_t error_number) { return {State::Failed, std::nullopt, error_number}; }
    static MemoryLock unsupported() { return {State::Unsupported, std::nullopt, 0}; }

    // {"state":"limit_too_low","limit_kib":65536}, {"state":"failed","errno":12}, {"state":"off"}.
    std::string to_json() const;

    friend bool operator==(const MemoryLock&, const MemoryLock&) = default;
};

// The check before locking, from the soft RLIMIT_MEMLOCK (none when unlimited) and the text of
// /proc/self/status: the outcome when locking must not be attempted, none when mlockall is next.
// The process needs its size plus 1 GiB of headroom unless it holds CAP_IPC_LOCK.
std::optional<MemoryLock> memory_lock_refusal(std::optional<std::uint64_t> soft_limit,
                                              std::string_view proc_status);

// Locks (on) or unlocks (off) all present and future memory, keeps the outcome as the
// process-wide value and answers it. Never fails: every failure is an outcome.
MemoryLock apply_memory_lock(bool on);

// A copy of the process-wide value.
MemoryLock memory_lock_status();

}  // namespace tarnwick::config
