#pragma once
// The system password prompt through polkit's command-line tools: pkaction tells once whether our
// action is installed, pkcheck asks the user (through the desktop's authentication agent) to
// prove they are the logged-in user.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "state/quick_unlock.hpp"

namespace tarnwick::app {

struct PolkitPrograms {
    std::filesystem::path pkaction = "/usr/bin/pkaction";
    std::filesystem::path pkcheck = "/usr/bin/pkcheck";
};

// The action the policy file installed with the program declares.
std::string unlock_action_id();

// Field 22 of /proc/<pid>/stat (the start time in clock ticks after boot), read after the last
// ")" so that a process name holding ") " cannot shift the fields.
std::optional<std::uint64_t> process_start_time(std::string_view stat_text);

// How a program run ended: its exit code, or the signal that ended it.
struct ProgramEnd {
    std::optional<int> exit_code;
    std::optional<int> signal;
};

// Starts the program with posix_spawn (no PATH search), standard streams on /dev/null, and waits.
// A program that cannot be started is the errno of the failure.
kdbxmill::Result<ProgramEnd, int> run_quietly(const std::filesystem::path& program,
                                              std::span<const std::string> arguments);

class PolkitPrompt final : public UnlockPrompt {
public:
    explicit PolkitPrompt(PolkitPrograms programs = {}) : programs_(std::move(programs)) {}

    // Probed on the first call only; installing polkit later takes effect at the next start.
    std::optional<std::string> unavailable() override;
    UnlockResult confirm() override;

private:
    const PolkitPrograms programs_;
    std::once_flag probed_;
    std::optional<std::string> reason_;
};

}  // namespace tarnwick::app
