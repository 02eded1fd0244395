#pragma once
// A server program a test starts in the background and stops again by its process id.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

class ChildProcess {
public:
    // Starts argv[0] (a path, or looked up on PATH) with the arguments; its standard output and
    // error go to `output`, its standard input reads nothing. Throws std::runtime_error when it
    // cannot be started.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output);
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // False once the program has ended (it is then reaped).
    bool running();
    // SIGTERM, up to 10 seconds for it to end, then SIGKILL; nothing when it has ended already.
    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace tarnwick::testing
