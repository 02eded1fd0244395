#pragma once
// The commands the front-end can call, by exact name.

#include <span>
#include <string_view>

#include "dispatch/command.hpp"

namespace tarnwick::app {

std::span<const CommandRow> command_table();
// The command with exactly that name (bytes, whole length, case counts), or none.
const CommandRow* find_command(std::string_view name);

}  // namespace tarnwick::app
