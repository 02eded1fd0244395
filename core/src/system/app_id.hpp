#pragma once
// The application identifier: the name of the configuration and data folders, the D-Bus name and
// the prefix of the polkit action. Defined here and nowhere else.

#include <string_view>

namespace tarnwick::system {

inline constexpr std::string_view application_id = "org.tarnwick.Tarnwick";

}  // namespace tarnwick::system
