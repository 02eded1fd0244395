#pragma once
// The pure side of the settings: the replies only they read (browser status, memory lock, SSH
// agent status), the texts they derive from them, the number fields' rule, the dirty test and
// the commands one save sends.
#include "logic/decode.hpp"
#include "logic/json.hpp"
#include "logic/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

struct BrowserStatus {
    bool enabled = false;
    std::string holder;  // "ours", "keepassxc", "other", "nothing"
};

struct MemoryLock {
    std::string state;  // "off", "locked", "limit_too_low", "failed", "unsupported"
    std::optional<std::uint64_t> limit_kib;
    std::int64_t error_number = 0;
};

struct SshStatus {
    std::string socket;
    std::vector<SshKeyRow> keys;
};

void decode_value(const Json& j, BrowserStatus& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, MemoryLock& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, SshStatus& out, std::string_view path, DecodeError& err);

// Why memory is not kept out of swap; none when it is, or when locking is off.
std::optional<std::string> memory_problem(const MemoryLock& lock);
// Which program Firefox starts for the extension, in a sentence.
std::string_view holder_line(std::string_view holder);
// Whether quick unlock counts as switched on in this state.
bool unlock_on(const UnlockState& state);
// A number field's text as an unsigned whole number; none for empty text, a sign, a fraction or
// letters. A number above what the page's JSON numbers hold exactly counts as 2^53 - 1.
std::optional<std::uint64_t> parse_whole(std::string_view text);
// The shell line that points ssh at the agent's socket.
std::string ssh_export_line(std::string_view socket);

struct CheckDaysOption {
    std::uint64_t days;
    std::string_view label;
};
inline constexpr CheckDaysOption check_days_options[] = {
    {7, "a week"}, {14, "two weeks"}, {30, "thirty days"}, {0, "never"}};

// A whole-number or flag member of the settings object; 0 or false when absent or of another type.
std::uint64_t setting_number(const Json& settings, std::string_view key);
bool setting_flag(const Json& settings, std::string_view key);

// The two members the form never shows, which a save copies from the configuration as it is now
// so that a change made meanwhile elsewhere (the main window's sort order, the browser switch)
// is not reverted.
inline constexpr std::string_view kept_elsewhere[] = {"entry_sort", "browser_integration"};
Json with_current(Json edited, const Json& current);

// What the form holds: each value as loaded and as edited; none while unknown.
struct SettingsDraft {
    std::optional<Json> edited, saved;
    std::optional<bool> autostart, autostart_loaded;
    std::optional<bool> browser, browser_loaded;
    std::optional<bool> quick_unlock, quick_unlock_loaded;

    bool dirty() const;
    // Takes what was just saved as the new loaded values.
    void mark_saved();
};

struct SaveStep {
    std::string command;
    Json args;
    bool operator==(const SaveStep&) const = default;
};

// The commands one save sends, in order, for a draft whose settings are loaded: the settings
// record, then each other value that changed (quick unlock only with a database open), then the
// memory-lock check when locking is being switched on.
std::vector<SaveStep> save_steps(const SettingsDraft& draft, const std::optional<MemoryLock>& known_lock,
                                 const std::optional<std::string>& open_path);

}  // namespace tarnwick::ui
