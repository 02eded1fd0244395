/*
 * Points the browser's manifest at this program, or withdraws it, under the folder that HOME
 * names. Withdrawing needs no program path, so a failure to find one can only hinder switching on.
 */
#include "services/browser_manifest.hpp"

#include <cstdlib>

#include "browser/manifest.hpp"

namespace tarnwick::app {

std::optional<std::filesystem::path> home_folder()
{
    const char* home = std::getenv("HOME");
    if (!home)
        return std::nullopt;
    return std::filesystem::path(home);
}

kdbxmill::Result<std::filesystem::path, std::string> manifest_program(const Services& services)
{
    // The AppImage runtime sets this to the image file; the running executable lies in a temporary
    // mount that disappears on exit.
    if (const char* image = std::getenv("APPIMAGE"); image && *image)
        return std::filesystem::path(image);
    return services.program_path();
}

kdbxmill::Result<void, std::string> set_browser_manifest(const Services& services, bool enabled)
{
    const std::optional<std::filesystem::path> home = home_folder();
    if (!home)
        return kdbxmill::fail(std::string("HOME is not set"));
    if (!enabled)
        return browser::withdraw_manifest(*home);
    const std::filesystem::path program = TRY(manifest_program(services));
    return browser::point_manifest_at(*home, program);
}

}  // namespace tarnwick::app
