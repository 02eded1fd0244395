#pragma once
// The application in a test: its state over a fresh folder (config.toml in "config", the sync
// folder in "data/sync"), a standing clock, the recording shell and the inline executor, and a
// call(name, json) that goes the dispatcher's whole road and answers what the page would receive.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "dispatch/request.hpp"
#include "support/inline_executor.hpp"
#include "support/manual_clear_timers.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_shell.hpp"
#include "support/stand_in_prompt.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app::testing {

// What the page received: a JSON value, or a rejection's text.
struct CallResult {
    bool ok = false;
    std::string json;   // the value's JSON text (ok)
    std::string error;  // the rejection's text (not ok)
    int replies = 0;    // how many answers came (exactly one, always)
};

// XDG_CONFIG_HOME points into the test's folder while the fixture lives (what is written there
// for the desktop, the autostart entry, stays out of the user's own), and the running program is
// said to be "bin/tarnwick" in it.
class AppFixture {
public:
    AppFixture();
    // The application on another shell (a real desktop's); `shell` then records nothing.
    explicit AppFixture(Shell& desktop);
    ~AppFixture();
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    // With the JSON text as the arguments, from the window with that label (none: a web view
    // outside such a window).
    CallResult call(std::string_view name, std::string_view json = "{}",
                    std::optional<std::string> window = std::string("main"));
    CallResult call_bytes(std::string_view name, std::string_view bytes);
    CallResult send(Request request);

    AppState& state() { return *state_; }
    std::filesystem::path config_path() const { return dir / "config" / "config.toml"; }
    std::filesystem::path user_config_home() const { return dir / "user-config"; }
    std::filesystem::path program() const { return dir / "bin" / "tarnwick"; }

    tarnwick::testing::TempDir dir;
    tarnwick::testing::ManualClock clock;
    RecordingShell shell;
    InlineExecutor executor;
    AppHandle app{shell, executor};
    // The clipboard's clear timers, fired by hand (installed with the clipboard's services).
    ManualClearTimers* clear_timers = nullptr;
    // The system password prompt behind the quick-unlock store (usable, confirming).
    StandInPrompt* prompt = nullptr;

private:
    std::shared_ptr<AppState> state_;
    std::optional<std::string> saved_config_home_;
};

}  // namespace tarnwick::app::testing
