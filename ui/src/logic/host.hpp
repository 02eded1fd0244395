#pragma once
// Everything the screens ask of the browser and the shell, as one interface: the DOM layer
// implements it over the real page, the native tests with a recording stand-in. Replies and
// timers come back later through the callbacks, on the page's one thread.
#include "logic/json.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::ui {

// A rejection as the shell gave it: its JSON value, or none when it had no usable value
// (undefined, or something JSON cannot write).
using Rejection = std::optional<Json>;

struct Settled {
    bool ok = false;
    Json value;          // the reply when ok
    Rejection rejection; // the rejection otherwise
};

// A settled call whose reply is kept as the shell's JSON text, for a reader of its own.
struct SettledText {
    bool ok = false;
    std::string_view text; // the reply's JSON text when ok, the host's until `done` returns
    Rejection rejection; // the rejection otherwise
};

class Host {
public:
    using TimerId = std::uint64_t;

    virtual ~Host() = default;

    // The shell's invoke: the command by name with one argument object.
    virtual void invoke(std::string_view command, const Json& args, std::function<void(Settled)> done) = 0;
    // The same call with the reply left as its text, which a long reply's reader reads in one pass
    // without a tree of values. Hosts whose replies are values already write them out.
    virtual void invoke_text(std::string_view command, const Json& args, std::function<void(const SettledText&)> done)
    {
        invoke(command, args, [done = std::move(done)](Settled s) {
            std::string text = s.ok ? s.value.dump() : std::string();
            done(SettledText{s.ok, text, std::move(s.rejection)});
            std::fill(text.begin(), text.end(), '\0');
        });
    }
    // The shell's listen: handler gets the event's payload (null when it has none). The returned
    // withdraw function arrives through `registered` once the shell has the listener.
    virtual void listen(std::string_view event, std::function<void(const Json&)> handler,
                        std::function<void(std::function<void()>)> registered) = 0;

    virtual TimerId set_timeout(int ms, std::function<void()> fn) = 0;
    virtual TimerId set_interval(int ms, std::function<void()> fn) = 0;
    virtual void clear_timer(TimerId id) = 0;
    virtual void next_frame(std::function<void()> fn) = 0;

    // Asks for the page to be drawn again from its state (batched to one redraw).
    virtual void request_render() = 0;
    // Asks for a redraw and runs `fn` once it is on the page, before the browser takes its next
    // event: the focus or the offset that an event moves is where the next event finds it. Hosts
    // that draw nothing run it at the next frame.
    virtual void after_render(std::function<void()> fn)
    {
        next_frame(std::move(fn));
        request_render();
    }

    // Elements by id, for values that are never kept in state (passwords).
    virtual std::string read_value(std::string_view element_id) = 0;
    virtual void set_value(std::string_view element_id, std::string_view value) = 0;
    virtual void focus_select(std::string_view element_id) = 0;
    virtual void focus(std::string_view element_id) = 0;
    // Scrolls the element of that id to the offset, in CSS pixels from its top.
    virtual void set_scroll_top(std::string_view element_id, double top) = 0;
    // Whether the focused element lies inside the element of that id.
    virtual bool focus_within(std::string_view element_id) = 0;
    // Tag of the focused element, upper case, empty when none.
    virtual std::string focused_tag() = 0;
    // The selected text of the focused text input or textarea (never of a password input), else
    // the page's selection; none when both are empty.
    virtual std::optional<std::string> highlighted_text() = 0;

    // Whether the page still shows a node drawn with that memo, so that its view may send the
    // stand-in from drawn_before instead of building it again. Hosts that draw nothing say no.
    virtual bool still_drawn(std::string_view) { return false; }

    // Fetches a file of the page's origin as text; none on any failure.
    virtual void fetch_text(std::string_view url, std::function<void(std::optional<std::string>)> done) = 0;
    virtual void console_error(std::string_view line) = 0;
};

} // namespace tarnwick::ui
