#pragma once
// One call of a command as the shell's command bridge hands it over, and its one answer.

#include <functional>
#include <optional>
#include <string>

#include "util/secret.hpp"

namespace tarnwick::app {

// The body the page sent: normally JSON text of one object; the bridge also allows raw bytes,
// which every argument refuses. Held in a wiping buffer: it may carry passwords.
struct RequestBody {
    enum class Kind { Json, Bytes };
    Kind kind = Kind::Json;
    kdbxmill::SecretBytes bytes;
};

// The answer: a JSON value, or a rejection with the error's display text.
struct Reply {
    bool ok = true;
    kdbxmill::SecretBytes json;  // ok only
    std::string error = {};      // a rejection only
};

struct Request {
    std::string command;
    RequestBody body;
    // The label of the calling web view's window, when the web view sits in a window that holds
    // only web views of its label; none otherwise.
    std::optional<std::string> window_label;
    std::function<void(Reply)> reply;
};

// A request whose body is the given JSON text (tests, the fuzz target, the benchmark).
Request json_request(std::string command, std::string_view json, std::function<void(Reply)> reply,
                     std::optional<std::string> window_label = std::string("main"));

}  // namespace tarnwick::app
