#pragma once
// The commands the front-end can call, by exact name: one row per command (its name, run kind,
// stamp, arguments and body, in commands/command_table.cpp). The program's entry hands this table
// to the dispatcher.

#include "dispatch/command_table.hpp"

namespace tarnwick::app {

const CommandTable& command_table();

}  // namespace tarnwick::app
