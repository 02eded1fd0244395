#pragma once
// Whether the browser integration is switched on and who answers the extension now.

#include <string>

#include "browser/manifest.hpp"
#include "json/json_writer.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace tarnwick::app {

struct BrowserStatus {
    bool enabled = false;
    browser::Holder holder = browser::Holder::Nothing;
};

// The setting held in the state and the holder of the manifest under HOME ("HOME is not set").
kdbxmill::Result<BrowserStatus, std::string> current_browser_status(AppState& state);

// {"enabled": …, "holder": "ours" | "keepassxc" | "other" | "nothing"}
void write_browser_status(JsonWriter& out, const BrowserStatus& status);

}  // namespace tarnwick::app
