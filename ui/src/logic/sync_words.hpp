#pragma once
// The sync vocabulary's pure pieces: the rules a WebDAV address must pass, the age of the last
// sync in words, and the back end's sync stamps as ISO texts.
#include "logic/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::ui {

// None when the address may be used, else the message to show.
std::optional<std::string> check_url(std::string_view address);
// "just now", "5 min ago", "2 h ago", "1 day ago", "3 days ago"; a negative age counts as 0.
std::string age_text(std::int64_t seconds);
// "YYYYMMDDTHHMMSS.fffZ" as "YYYY-MM-DDTHH:MM:SS.fffZ"; none for any other stamp.
std::optional<std::string> to_iso(std::string_view stamp);
// Seconds since 1970 of an ISO UTC time as to_iso writes it; none for a date or time that does
// not exist.
std::optional<double> parse_iso(std::string_view iso);
// age_text of the time from the stamp to `now` (seconds since 1970), or none when the stamp
// cannot be read; the one-argument form measures to the page's clock.
std::optional<std::string> age_of(std::string_view stamp, double now);
std::optional<std::string> age_of(std::string_view stamp);

// The main window's sync indicator: its state name and its label, given the age of the last sync.
std::string indicator_state(const std::optional<SyncStatus>& status);
std::string indicator_text(const std::optional<SyncStatus>& status, const std::optional<std::string>& age);
// The age the indicator and the panel show: only an idle status with a last sync has one.
std::optional<std::string> last_sync_age(const std::optional<SyncStatus>& status);
// The remote copy opens only with another master key, so the user must type it.
bool needs_new_password(const std::optional<SyncStatus>& status);

} // namespace tarnwick::ui
