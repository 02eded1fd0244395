#pragma once
// What the clipboard needs beside AppState, registered with the application handle at start-up:
// the Wayland data-control client (it serves our offers and must live as long as the program),
// the clear timers, and the main thread's identity, because the shell's clipboard is used there
// only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "app/app_handle.hpp"
#include "clipboard/wayland/data_control.hpp"

namespace tarnwick::runtime {
class Runtime;
}

namespace tarnwick::app {

// Starts detached clear timers: each sleeps its delay on the monotonic clock, then runs its step
// where it may wait for the main thread.
class ClearTimers {
public:
    virtual ~ClearTimers() = default;
    virtual void start(std::chrono::seconds delay, std::function<void()> step) = 0;
};

// The real timers: a task on the runtime sleeps, then the step runs on the blocking pool.
class RuntimeClearTimers final : public ClearTimers {
public:
    explicit RuntimeClearTimers(runtime::Runtime& runtime) : runtime_(runtime) {}
    void start(std::chrono::seconds delay, std::function<void()> step) override;

private:
    runtime::Runtime& runtime_;
};

struct ClipboardServices {
    explicit ClipboardServices(std::unique_ptr<ClearTimers> clear_timers)
        : timers(std::move(clear_timers)), main_thread(std::this_thread::get_id())
    {
    }

    std::unique_ptr<ClearTimers> timers;
    // Copies are numbered over the run: the last number given, and that of the copy whose text
    // the clipboard record holds. Both change under AppState's clipboard mutex only, so that a
    // clear timer acts for its own copy alone.
    std::uint64_t copies = 0;
    std::uint64_t record_copy = 0;
    wayland::DataControlClipboard data_control;
    const std::thread::id main_thread;
};

template <>
struct StateName<ClipboardServices> {
    static constexpr std::string_view value = "tarnwick::app::ClipboardServices";
};

// Registers the clipboard's services; called once, on the main thread, during setup.
void install_clipboard(AppHandle& app, std::unique_ptr<ClearTimers> timers);

}  // namespace tarnwick::app
