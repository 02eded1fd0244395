#pragma once
// The native-messaging relay: the program Firefox starts for the extension connects to the
// running application's browser socket and copies bytes both ways, unread, until the application
// closes the connection. The browser's frames (a 4-byte length in native order, little-endian
// here, then JSON) are the socket's frames.

#include <filesystem>

namespace tarnwick::browser {

// 0 when the application ended the connection, 1 for every failure: a socket folder that is not
// the user's own (socket_folder.hpp), no application listening, an error on the socket or on the
// output. Nothing is written but the application's bytes. A writer thread copies `input` to the
// socket and half-closes it at the input's end; it is left running (the process ends with it).
int run_relay(const std::filesystem::path& socket, int input = 0, int output = 1);

}  // namespace tarnwick::browser
