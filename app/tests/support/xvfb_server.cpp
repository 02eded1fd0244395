#include "support/xvfb_server.hpp"

#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tarnwick::app::testing {
namespace {

constexpr int first_number = 20;
constexpr int numbers = 3000;
constexpr int attempts = 25;

// The next number of this process: its base, then on by one, so that no number comes twice.
int next_number()
{
    static std::atomic<int> counter{0};
    const int base = static_cast<int>(getpid() % 100) * 29;
    return first_number + (base + counter++) % numbers;
}

// Whether a client gets a working connection to the display.
bool reachable(const std::string& display)
{
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool working = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return working;
}

}  // namespace

XvfbServer::XvfbServer(const std::filesystem::path& folder, const std::string& screen)
{
    const std::filesystem::path ready_file = folder / "xvfb.ready";
    const std::filesystem::path log = folder / "xvfb.log";
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::string display = ":" + std::to_string(next_number());
        std::filesystem::remove(ready_file);
        // With a number given, Xvfb writes it to the descriptor once it takes clients. -noreset: by
        // default the server resets when its last client leaves, and a client that connects during
        // the reset is refused ("cannot open display"), as the next program started right after
        // the one before it ended was under load.
        process_ = std::make_unique<tarnwick::testing::ChildProcess>(
            std::vector<std::string>{"sh", "-c",
                                     "exec Xvfb \"$1\" -displayfd 3 -nolisten tcp -noreset -screen 0 \"$2\" 3>\"$0\"",
                                     ready_file.string(), display, screen},
            log);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool ready = false;
        while (!ready && process_->running() && std::chrono::steady_clock::now() < deadline) {
            std::ifstream text(ready_file);
            std::string line;
            ready = std::getline(text, line) && !text.eof();
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (ready && process_->running() && reachable(display)) {
            display_ = display;
            return;
        }
        process_.reset();
    }
    throw std::runtime_error("Xvfb did not come up on any of the numbers tried; see " + log.string());
}

}  // namespace tarnwick::app::testing
