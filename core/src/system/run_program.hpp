#pragma once
// Running another program directly (no shell, no PATH search) with the program's environment and
// an empty standard input, waiting for it without a time limit and collecting what it wrote.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::system {

struct ProgramRun {
    std::optional<int> exit_code;  // none when a signal ended it
    std::optional<int> signal;
    std::string out;
    std::string err;
};

// The system's error when the program cannot be started.
kdbxmill::Result<ProgramRun, kdbxmill::IoError> run_program(const std::filesystem::path& program,
                                                            std::span<const std::string> arguments);

}  // namespace tarnwick::system
