#pragma once
// A dbus-daemon of a test's own: it listens on a socket in the given folder, activates no service,
// lets every client own any name and watch everything, and is stopped by its process id. Its log
// (the address it printed, then what it says) is "<folder>/bus.log".

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/child_process.hpp"

namespace tarnwick::app::testing {

class DbusDaemon {
public:
    // Throws std::runtime_error when the daemon does not listen within ten seconds.
    explicit DbusDaemon(const std::filesystem::path& folder);
    ~DbusDaemon() { stop(); }
    DbusDaemon(const DbusDaemon&) = delete;
    DbusDaemon& operator=(const DbusDaemon&) = delete;

    const std::string& address() const { return address_; }
    // Whether a client owns the name now (false once the daemon has gone).
    bool name_has_owner(std::string_view name) const;
    // Waits until the name is owned; throws, naming `what`, after the time or when `alive` says
    // the would-be owner has ended.
    template <class Alive>
    void wait_for_owner(std::string_view name, std::string_view what, Alive alive,
                        std::chrono::seconds time = std::chrono::seconds(20)) const;
    void wait_for_owner(std::string_view name, std::string_view what) const
    {
        wait_for_owner(name, what, [] { return true; });
    }
    void stop() { daemon_.reset(); }

private:
    [[noreturn]] static void did_not_start(std::string_view what);
    static void pause();

    std::string address_;
    std::unique_ptr<tarnwick::testing::ChildProcess> daemon_;
};

template <class Alive>
void DbusDaemon::wait_for_owner(std::string_view name, std::string_view what, Alive alive,
                                std::chrono::seconds time) const
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (!name_has_owner(name)) {
        if (std::chrono::steady_clock::now() > deadline || !alive())
            did_not_start(what);
        pause();
    }
}

}  // namespace tarnwick::app::testing
