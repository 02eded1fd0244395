#pragma once
// Where the database's sync worker is told that its file changed here. Until the workers are
// supervised from the shared state, the message goes to the notice the state holds (tests record
// it); the callers hold none of the state's mutexes.

#include <filesystem>

namespace tarnwick::app {

struct AppState;

void send_local_change(AppState& state, const std::filesystem::path& path);

}  // namespace tarnwick::app
