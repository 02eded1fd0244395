#pragma once
// The daemon takeover's report as the page reads it.
#include "logic/decode.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

// The daemon takeover's answer: the paths it imported, and why its unit could not be stopped.
struct ImportReport {
    std::vector<std::string> imported;
    std::optional<std::string> unit_error;
};

void decode_value(const Json& j, ImportReport& out, std::string_view path, DecodeError& err);

}  // namespace tarnwick::ui
