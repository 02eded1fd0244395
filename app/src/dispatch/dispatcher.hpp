#pragma once
// The dispatcher: the one function the shell calls for every command call. It finds the command
// by its exact name in the table it is handed, runs it by its run kind, and sees that the request
// is answered exactly once.

#include <string_view>

#include "app/app_handle.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/request.hpp"

namespace tarnwick::app {

// Called on the main thread. True when the name is a command: the request was taken and will be
// answered (maybe later, from another thread). False when it is not: the request is left as it
// was, unanswered, for the shell to reject.
bool invoke_handler(AppHandle& app, const CommandTable& table, Request& request);

// The bridge's whole road: invoke_handler, and the shell's rejection (command_not_found_text)
// when it declines.
void dispatch(AppHandle& app, const CommandTable& table, Request request);

// A rejection with the text.
Reply rejection(std::string_view text);

}  // namespace tarnwick::app
