#pragma once
// Runs a peer program (keepassxc-cli, a Python or Perl script) for a test and collects what it
// printed.

#include <optional>
#include <string>
#include <vector>

namespace kdbxmill::testing {

struct ProcessResult {
    int exit_code = -1;  // -1 when the program could not be started or was killed by a signal
    std::string out;
    std::string err;
};

// Starts argv[0] (looked up on PATH) with the given arguments, writes `input` to its standard
// input and closes it, and waits for it to end. `env` entries ("NAME=value") are added to the
// environment.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::vector<std::string>& env = {});

// The full path of a program on PATH, or none.
std::optional<std::string> find_program(const std::string& name);

}  // namespace kdbxmill::testing
