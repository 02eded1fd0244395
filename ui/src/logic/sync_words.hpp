#pragma once
// The sync vocabulary's pure pieces: the rules a WebDAV address must pass, the age of the last
// sync in words, and the back end's sync stamps as ISO texts.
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

} // namespace tarnwick::ui
