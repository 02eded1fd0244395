#pragma once
// The environment of the programs this program starts. Some variables are set here only for the
// processes WebKit starts for the pages (the script engine's options, the web process's EGL
// vendor): they stay in this process's environment for every web process to come, and programs
// started here (a link's browser, an askpass, a helper) get the environment without them, as it
// was before this program set them.

#include <string>
#include <vector>

namespace tarnwick::system {

// Sets the variable for WebKit's processes and keeps it from the programs started here. It adds
// to the environment, which may move it in memory: call it first thing in main, before any thread
// runs. A variable the user set already is theirs: it is left as it is and passed on.
void set_for_web_processes_only(const char* name, const char* value);

// The names set that way, and the environment without them ("NAME=value" entries).
const std::vector<std::string>& kept_from_children();
std::vector<std::string> child_environment();

// The entries as a null-terminated list for posix_spawn; it points into `entries`.
std::vector<char*> environment_pointers(std::vector<std::string>& entries);

}  // namespace tarnwick::system
