#pragma once
// The road of a blocking command's body: once on the blocking pool, stamping last activity first
// when the command's touch flag is set, its result handed back to the command's task.

#include <functional>

#include "app/app_handle.hpp"
#include "dispatch/command.hpp"

namespace tarnwick::app {

void run_blocking(AppHandle& app, bool touch, std::function<CommandResult()> body,
                  std::function<void(CommandResult)> then);

}  // namespace tarnwick::app
