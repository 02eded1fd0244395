/*
 * A background task wakes about once a second and locks the open vault once the user seems away.
 * Each tick reads the vault, the settings and the last activity afresh, so a changed setting
 * counts from the next tick. Idle time or a hidden window is enough alone.
 */
#include "autolock/autolock.hpp"

#include <chrono>
#include <utility>

#include "app/app_handle.hpp"
#include "runtime/runtime.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {

bool main_window_hidden(AppHandle& app)
{
    Shell& shell = app.shell();
    return on_main_thread(shell, [&shell] {
        if (!shell.window_exists("main"))
            return false;
        if (auto minimized = shell.window_minimized("main"); minimized && *minimized)
            return true;
        auto visible = shell.window_visible("main");
        return visible && !*visible;
    });
}

bool autolock_tick(AppHandle& app)
{
    AppState& state = app.state();
    const bool open = vault::VaultAccess(state.vault).read([](const vault::OpenVault&) { return true; }).has_value();
    if (!open)
        return false;
    const auto [lock_after_secs, lock_on_hide] = state.config.with([](const config::Config& config) {
        return std::pair(config.settings.lock_after_secs, config.settings.lock_on_hide);
    });
    bool idle = false;
    if (lock_after_secs > 0) {
        const std::lock_guard lock(state.last_activity.mutex);
        const auto now = state.clock.monotonic();
        const auto last = state.last_activity.value;
        // A stamp later than `now` counts as no idle time, since a negative difference would turn
        // huge in the unsigned cast and lock at once. Fractions are cut: 299.9 s gives 299, short
        // of a limit of 300.
        const auto elapsed =
            last > now ? 0 : std::chrono::duration_cast<std::chrono::seconds>(now - last).count();
        idle = static_cast<std::uint64_t>(elapsed) >= lock_after_secs;
    }
    const bool hidden = lock_on_hide && main_window_hidden(app);
    if (!idle && !hidden)
        return false;
    lock_vault(app, state);
    return true;
}

// The task keeps references to `app` and `timers`, so both must outlive it.
void autolock_spawn(AppHandle& app, runtime::Runtime& runtime, runtime::TimerSource& timers)
{
    (void)runtime.spawn([&app, &timers]() -> runtime::Task<void> {
        for (;;) {
            co_await runtime::sleep_for(timers, std::chrono::seconds(1));
            (void)autolock_tick(app);
        }
    });
}

}  // namespace tarnwick::app
