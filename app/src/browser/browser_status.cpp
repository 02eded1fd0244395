/*
 * Pairs the stored browser-integration setting with the holder of the manifest found under the
 * home folder, and writes that pair as a JSON object.
 */
#include "browser/browser_status.hpp"

#include "services/browser_manifest.hpp"

namespace tarnwick::app {

kdbxmill::Result<BrowserStatus, std::string> current_browser_status(AppState& state)
{
    const bool enabled = state.config.with([](const config::Config& config) { return config.settings.browser_integration; });
    const auto home = home_folder();
    // Without a home folder the whole status fails, even though the setting is already known.
    if (!home)
        return kdbxmill::fail(std::string("HOME is not set"));
    return BrowserStatus{enabled, browser::manifest_holder(*home)};
}

void write_browser_status(JsonWriter& out, const BrowserStatus& status)
{
    out.begin_object();
    out.key("enabled").boolean(status.enabled);
    out.key("holder").string(browser::holder_name(status.holder));
    out.end_object();
}

}  // namespace tarnwick::app
