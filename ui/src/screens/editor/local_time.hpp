#pragma once
// The expiry field's conversions between the back end's UTC time texts and the page's local
// date-time input.
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::ui {

// "YYYY-MM-DDTHH:MM" in local time for a UTC time text; empty when the text does not parse.
std::string utc_to_local_input(std::string_view utc);
// A local "YYYY-MM-DDTHH:MM" (seconds optional) as "YYYY-MM-DDTHH:MM:SSZ"; none when it does not parse.
std::optional<std::string> local_input_to_utc(std::string_view local);

}  // namespace tarnwick::ui
