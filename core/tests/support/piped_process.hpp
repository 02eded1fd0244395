#pragma once
// A program a test talks to over its standard input and output (a native-messaging client or
// host), its standard error kept in a file; stopped by its process id when the test ends.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::testing {

class PipedProcess {
public:
    // Starts argv[0] (a path, or looked up on PATH); `env` entries ("NAME=value") replace or add
    // to the environment. Throws std::runtime_error when it cannot be started.
    PipedProcess(const std::vector<std::string>& argv, const std::filesystem::path& error_output,
                 const std::vector<std::string>& env = {});
    ~PipedProcess();
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The whole bytes; false when the program no longer reads.
    bool write(std::span<const std::uint8_t> bytes);
    // What the program wrote, waiting up to `timeout` for it: none when nothing came in time, an
    // empty vector once its output has ended.
    std::optional<std::vector<std::uint8_t>> read_some(std::chrono::milliseconds timeout);
    void close_input();
    // Its exit status (or 128 + the signal that ended it), waiting at most `timeout`; none when it
    // is still running then.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::optional<int> status_;
};

}  // namespace tarnwick::testing
