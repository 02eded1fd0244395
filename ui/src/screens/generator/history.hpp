#pragma once
// The generator window's list of the passwords it made, newest first.
#include <cstddef>
#include <string>
#include <vector>

namespace tarnwick::ui {

inline constexpr std::size_t history_size = 20;
std::vector<std::string> remember(std::vector<std::string> history, std::string password);

}  // namespace tarnwick::ui
