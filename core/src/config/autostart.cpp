/*
 * Switches starting at login on and off by writing or removing one desktop entry in the user's
 * autostart folder. Both public operations first build the entry from the program's path, which
 * refuses paths that cannot be written in one, and then derive the file from the entry's name. No
 * state is kept in memory: the presence of the file is the setting.
 */
#include "config/autostart.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "store/atomic_write.hpp"
#include "system/path_text.hpp"
#include "system/user_dirs.hpp"
#include "util/io_error.hpp"

namespace tarnwick::config {
namespace {

constexpr std::string_view product_name = "Tarnwick";

AutostartError system_error(int errnum)
{
    return AutostartError{kdbxmill::IoError::from_errno(errnum).message()};
}

// In the folder the desktop's autostart reads: XDG_CONFIG_HOME's "autostart", else ~/.config's.
kdbxmill::Result<std::filesystem::path, AutostartError> entry_file(const AutostartEntry& entry)
{
    const auto config = system::config_home();
    if (!config)
        return kdbxmill::fail(AutostartError{"Failed to find home directory"});
    return *config / "autostart" / (entry.app_name + ".desktop");
}

// Every failure of stat counts as absent, including a link whose target is gone.
bool entry_exists(const std::filesystem::path& file)
{
    struct stat status{};
    return ::stat(file.c_str(), &status) == 0;
}

// Written whole or not at all: the launcher never reads half an entry.
kdbxmill::Result<void, AutostartError> write_entry(const std::filesystem::path& file, std::string_view text)
{
    std::error_code error;
    // An existing folder is no error here, so this can run before each write.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return kdbxmill::fail(system_error(error.value()));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto written = store::write_atomic(file, bytes); !written)
        return kdbxmill::fail(AutostartError{written.error().message()});
    return {};
}

// A line break would end the Exec line and start another of the path's making; text that is not
// UTF-8 would name another program once made into text.
bool fits_desktop_entry(std::string_view path)
{
    return system::lossy_text(path) == path &&
           std::ranges::none_of(path, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

// Escapes for two readers: the desktop file's string rules halve the backslashes, then the quoting
// rules of Exec take off the rest. A dollar sign is written as \\$, read as \$ and ends as $; one
// backslash needs four. A percent sign is doubled because Exec would take it for a field code.
std::string quote_exec_path(std::string_view path)
{
    std::string out = "\"";
    for (const char ch : path) {
        switch (ch) {
        case '"': out += "\\\\\""; break;
        case '$': out += "\\\\$"; break;
        case '`': out += "\\\\`"; break;
        case '\\': out += "\\\\\\\\"; break;
        case '%': out += "%%"; break;
        default: out += ch;
        }
    }
    return out + "\"";
}

kdbxmill::Result<AutostartEntry, AutostartError> autostart_entry(const std::filesystem::path& program)
{
    if (!fits_desktop_entry(program.native()))
        return kdbxmill::fail(AutostartError{
            fmt::format("the program's path {} cannot be written in a desktop entry", system::quoted_path(program))});
    // The name is fixed, so every program path leads to the same file, and enabling from a new
    // place replaces the old entry.
    return AutostartEntry{std::string(product_name), quote_exec_path(program.native()), {"--autostart"}};
}

std::string desktop_entry_text(const AutostartEntry& entry)
{
    std::string exec = entry.program;
    // Arguments are added without quoting, unlike the program, which arrives quoted; one with a
    // space would be split in two.
    for (const std::string& argument : entry.arguments)
        exec += " " + argument;
    return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + entry.app_name + "\nComment=" +
           entry.app_name + " startup script\nExec=" + exec + "\nStartupNotify=false\nTerminal=false";
}

kdbxmill::Result<bool, AutostartError> autostart_get(const std::filesystem::path& program)
{
    const AutostartEntry entry = TRY(autostart_entry(program));
    // Only the file's presence is asked: its Exec line is not compared with the program given.
    return entry_exists(TRY(entry_file(entry)));
}

kdbxmill::Result<bool, AutostartError> autostart_set(const std::filesystem::path& program, bool enabled)
{
    const AutostartEntry entry = TRY(autostart_entry(program));
    const std::filesystem::path file = TRY(entry_file(entry));
    // Enabling twice just rewrites the file. When disabling, a file that is already gone counts as
    // success.
    if (enabled) {
        TRY(write_entry(file, desktop_entry_text(entry)));
    } else if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        return kdbxmill::fail(system_error(errno));
    }
    // Answers with what is on disk now, not with the value asked for.
    return entry_exists(file);
}

}  // namespace tarnwick::config
