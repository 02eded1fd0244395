#pragma once
// A stand-in compositor on libwayland-server for what the real ones here cannot show: the
// ext-data-control protocol, a compositor without seats, one without either data-control
// protocol, and one that breaks the connection. It keeps each seat's regular selection as the
// protocols describe and lets the test look at it and play another program's copy.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct StubOptions {
    bool ext = true;
    bool wlr = false;
    int seats = 1;
    // A set_selection is answered with a protocol error, which ends the client's connection.
    bool refuse_selection = false;
};

class StubCompositor {
public:
    // Listens on a socket in `dir`; socket_path() is what WAYLAND_DISPLAY names for clients.
    StubCompositor(const std::filesystem::path& dir, StubOptions options);
    ~StubCompositor();
    StubCompositor(const StubCompositor&) = delete;
    StubCompositor& operator=(const StubCompositor&) = delete;

    const std::filesystem::path& socket_path() const { return socket_path_; }

    // The MIME types of the seat's selection; none when it is empty.
    std::optional<std::vector<std::string>> selection_types(int seat = 0);
    // The seat's selection asked for as "text/plain;charset=utf-8", as a pasting program would;
    // none when it is empty or its owner sends nothing.
    std::optional<std::string> selection_text(int seat = 0);
    // "ext" or "wlr" for a selection a data-control client set, "foreign" for set_foreign_text.
    std::optional<std::string> selection_protocol(int seat = 0);
    // Another program copies this text on every seat.
    void set_foreign_text(const std::string& text);
    // How many data-control clients are connected.
    int clients();

    struct State;

private:
    template <class T>
    T on_loop(std::function<T(State&)> work);

    std::filesystem::path socket_path_;
    std::unique_ptr<State> state_;
};

}  // namespace tarnwick::testing
