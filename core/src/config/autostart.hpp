#pragma once
// Start at login: an XDG autostart desktop entry in the user's autostart folder (under
// XDG_CONFIG_HOME, else ~/.config) whose Exec line runs the program with "--autostart". The entry
// on disk is the only record of the choice.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnwick::config {

struct AutostartEntry {
    std::string app_name;             // "Tarnwick"
    std::string program;              // the program's path, quoted for an Exec line
    std::vector<std::string> arguments;  // {"--autostart"}
};

struct AutostartError {
    std::string text;
    const std::string& message() const { return text; }
};

// The path in double quotes with the escapes of an Exec argument inside a desktop entry's string
// value: `"`, `$` and the backquote behind two backslashes, a backslash as four, `%` doubled.
std::string quote_exec_path(std::string_view path);

// Refused for a path that is not UTF-8 or holds a control character (a line break would start a
// line of its own in the entry).
kdbxmill::Result<AutostartEntry, AutostartError> autostart_entry(const std::filesystem::path& program);
// The desktop entry's content, eight lines, no line feed after the last.
std::string desktop_entry_text(const AutostartEntry& entry);

// Whether the entry file exists (a file whose status cannot be read counts as missing).
kdbxmill::Result<bool, AutostartError> autostart_get(const std::filesystem::path& program);
// Writes the entry atomically (mode 0600) or removes it, then answers whether it exists.
kdbxmill::Result<bool, AutostartError> autostart_set(const std::filesystem::path& program, bool enabled);

}  // namespace tarnwick::config
