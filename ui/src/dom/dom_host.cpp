#include "dom/dom_host.hpp"

#include "dom/reconciler.hpp"
#include "logic/wipe.hpp"

#include <emscripten.h>
#include <emscripten/bind.h>
#include <emscripten/eventloop.h>
#include <emscripten/html5.h>
#include <emscripten/val.h>

#include <algorithm>
#include <map>

using emscripten::val;

// The few JavaScript functions the page needs that wrap a C++ callback: promise reactions and
// event handlers. They are compiled into the loader, so no script text is evaluated at run time.
// The shell's bridge object is window.__TARNWICK__ with invokeText(command, arguments' JSON text),
// answering a promise of the reply's JSON text, and listen(event, handler).
// clang-format off
// A text is encoded straight into a buffer of the module that `room` (one of its functions)
// reserves: first into room for one byte a character, and what did not fit (beyond ASCII) into room
// for the longest encoding of the rest; the buffer is then cut to what was written. Taking room may
// grow the heap, which replaces HEAPU8: it is read only after. No copy is made on the way that
// could not be wiped.
EM_JS(void, tw_js_install_writer, (), {
    Module.twWrite = (s, room) => {
        Module.twEncoder = Module.twEncoder || new TextEncoder();
        let at = Module[room](s.length);
        const first = Module.twEncoder.encodeInto(s, HEAPU8.subarray(at, at + s.length));
        let written = first.written;
        if (first.read < s.length) {
            const more = written + (s.length - first.read) * 3;
            at = Module[room](more);
            written += Module.twEncoder.encodeInto(s.substring(first.read), HEAPU8.subarray(at + written, at + more)).written;
        }
        Module[room](written);
    };
});
EM_JS(void, tw_js_invoke, (int id, const char* command, const char* args), {
    const encode = (v) => {
        if (v === undefined) return null;
        try { const s = JSON.stringify(v); return s === undefined ? null : s; } catch (e) { return null; }
    };
    let p;
    try {
        p = Promise.resolve(window.__TARNWICK__.invokeText(UTF8ToString(command), UTF8ToString(args)));
    } catch (e) {
        p = Promise.reject(e instanceof Error ? e.message : e);
    }
    // The reply's text goes into the inbox as it came.
    const settle = (ok, has, s) => {
        Module.twWrite(s, "tw_inbox");
        Module["tw_settle"](id, ok, has);
    };
    p.then((v) => { settle(true, true, typeof v === "string" ? v : "null"); },
           (e) => { const s = encode(e); settle(false, s !== null, s === null ? "" : s); });
});
// A field's value goes into the field box, as a reply goes into the inbox.
EM_JS(int, tw_js_read_value, (const char* id), {
    const el = document.getElementById(UTF8ToString(id));
    if (!el) return 0;
    Module.twWrite(String(el.value === undefined || el.value === null ? "" : el.value), "tw_field");
    return 1;
});
EM_JS(void, tw_js_set_value, (const char* id, const char* value, int length), {
    const el = document.getElementById(UTF8ToString(id));
    if (el) el.value = UTF8ToString(value, length);
});
EM_JS(void, tw_js_listen, (int id, const char* event), {
    Module.twUnlisten = Module.twUnlisten || {};
    Promise.resolve(window.__TARNWICK__.listen(UTF8ToString(event), (ev) => {
        let s = null;
        try { s = ev && ev.payload !== undefined ? JSON.stringify(ev.payload) : null; } catch (e) { s = null; }
        Module["tw_event"](id, s === null || s === undefined ? "null" : s);
    })).then((unlisten) => { Module.twUnlisten[id] = unlisten; Module["tw_listened"](id); },
             (e) => console.error("listen: " + e));
});
EM_JS(void, tw_js_unlisten, (int id), {
    const f = Module.twUnlisten && Module.twUnlisten[id];
    if (typeof f === "function") f();
    if (Module.twUnlisten) delete Module.twUnlisten[id];
});
EM_JS(void, tw_js_microtask, (int id), {
    queueMicrotask(() => Module["tw_microtask"](id));
});
EM_JS(void, tw_js_fetch, (int id, const char* url), {
    fetch(UTF8ToString(url)).then((r) => r.ok ? r.text() : Promise.reject(r.status))
        .then((t) => Module["tw_fetched"](id, true, t), () => Module["tw_fetched"](id, false, ""));
});
// clang-format on

namespace tarnwick::ui::dom {

namespace {

struct Registry {
    int next = 1;
    std::map<int, std::function<void(Settled)>> calls;
    std::map<int, std::function<void(const SettledText&)>> text_calls;
    std::map<int, std::function<void(const Json&)>> listeners;
    std::map<int, std::function<void(std::function<void()>)>> registrations;
    std::map<int, std::function<void(std::optional<std::string>)>> fetches;
    std::map<Host::TimerId, std::function<void()>> timers;
    std::map<Host::TimerId, long> browser_ids;
    std::map<Host::TimerId, bool> intervals;
    std::map<int, std::function<void()>> microtasks;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// A reply's text, written here by the browser's own encoder: embind's conversion of a text runs
// character by character in JavaScript, which for a list of ten thousand entries took longer than
// parsing it.
std::string& inbox()
{
    static std::string text;
    return text;
}

// The value of the field read last, wiped as soon as it is taken.
std::string& field_box()
{
    static std::string text;
    return text;
}

// Room for `size` bytes, keeping what is written there: a buffer that must grow moves to a new
// one and the old one is wiped, since it may hold a secret.
std::uintptr_t reserve_wiped(std::string& box, std::size_t size)
{
    if (size > box.capacity()) {
        std::string bigger;
        bigger.reserve(size);
        bigger.assign(box);
        wipe(box);
        box.swap(bigger);
    }
    if (size < box.size())
        std::fill(box.begin() + static_cast<std::ptrdiff_t>(size), box.end(), '\0');
    box.resize(size);
    return reinterpret_cast<std::uintptr_t>(box.data());
}

Json parse_or_null(const std::string& text)
{
    auto j = Json::parse(text);
    return j.ok() ? *j : Json();
}

void fire_timer(void* data)
{
    auto id = static_cast<Host::TimerId>(reinterpret_cast<std::uintptr_t>(data));
    auto& r = registry();
    auto it = r.timers.find(id);
    if (it == r.timers.end())
        return;
    auto fn = it->second;
    if (!r.intervals[id]) {
        r.timers.erase(id);
        r.browser_ids.erase(id);
        r.intervals.erase(id);
    }
    fn();
}

void fire_frame(void* data)
{
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    delete fn;
}

val element(std::string_view id)
{
    return val::global("document").call<val>("getElementById", std::string(id));
}

bool present(const val& v)
{
    return !v.isNull() && !v.isUndefined();
}

} // namespace

std::uintptr_t reserve_inbox(std::size_t size)
{
    return reserve_wiped(inbox(), size);
}

std::uintptr_t reserve_field(std::size_t size)
{
    return reserve_wiped(field_box(), size);
}

void settle_call(int id, bool ok, bool has_value)
{
    std::string json = std::move(inbox());
    inbox().clear();
    // The reply's text is read once and wiped, whatever it carried.
    struct Wiped {
        std::string& text;
        ~Wiped() { wipe(text); }
    } wiped{json};
    auto& r = registry();
    if (auto text_call = r.text_calls.find(id); text_call != r.text_calls.end()) {
        auto done = std::move(text_call->second);
        r.text_calls.erase(text_call);
        SettledText s;
        s.ok = ok;
        if (ok)
            s.text = json;
        else if (has_value)
            s.rejection = parse_or_null(json);
        return done(s);
    }
    auto it = r.calls.find(id);
    if (it == r.calls.end())
        return;
    auto done = std::move(it->second);
    r.calls.erase(it);
    Settled s;
    s.ok = ok;
    if (ok)
        s.value = parse_or_null(json);
    else if (has_value)
        s.rejection = parse_or_null(json);
    done(std::move(s));
}

void deliver_event(int id, std::string json)
{
    auto& r = registry();
    auto it = r.listeners.find(id);
    if (it != r.listeners.end()) {
        auto handler = it->second;
        handler(parse_or_null(json));
    }
}

void listener_registered(int id)
{
    auto& r = registry();
    auto it = r.registrations.find(id);
    if (it == r.registrations.end())
        return;
    auto registered = std::move(it->second);
    r.registrations.erase(it);
    registered([id] {
        registry().listeners.erase(id);
        tw_js_unlisten(id);
    });
}

void fetched(int id, bool ok, std::string text)
{
    auto& r = registry();
    auto it = r.fetches.find(id);
    if (it == r.fetches.end())
        return;
    auto done = std::move(it->second);
    r.fetches.erase(it);
    done(ok ? std::optional<std::string>(std::move(text)) : std::nullopt);
}

DomHost::DomHost(std::function<void()> render) : render_(std::move(render))
{
    tw_js_install_writer();
}

void DomHost::invoke(std::string_view command, const Json& args, std::function<void(Settled)> done)
{
    int id = registry().next++;
    registry().calls.emplace(id, std::move(done));
    // The argument object's text may hold a password: wiped once the browser has read it.
    std::string text = args.dump();
    tw_js_invoke(id, std::string(command).c_str(), text.c_str());
    wipe(text);
}

void DomHost::invoke_text(std::string_view command, const Json& args, std::function<void(const SettledText&)> done)
{
    int id = registry().next++;
    registry().text_calls.emplace(id, std::move(done));
    std::string text = args.dump();
    tw_js_invoke(id, std::string(command).c_str(), text.c_str());
    wipe(text);
}

void DomHost::listen(std::string_view event, std::function<void(const Json&)> handler,
                     std::function<void(std::function<void()>)> registered)
{
    int id = registry().next++;
    registry().listeners.emplace(id, std::move(handler));
    registry().registrations.emplace(id, std::move(registered));
    tw_js_listen(id, std::string(event).c_str());
}

Host::TimerId DomHost::set_timeout(int ms, std::function<void()> fn)
{
    auto& r = registry();
    TimerId id = static_cast<TimerId>(r.next++);
    r.timers.emplace(id, std::move(fn));
    r.intervals[id] = false;
    r.browser_ids[id] = emscripten_set_timeout(fire_timer, ms, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
    return id;
}

Host::TimerId DomHost::set_interval(int ms, std::function<void()> fn)
{
    auto& r = registry();
    TimerId id = static_cast<TimerId>(r.next++);
    r.timers.emplace(id, std::move(fn));
    r.intervals[id] = true;
    r.browser_ids[id] = emscripten_set_interval(fire_timer, ms, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
    return id;
}

void DomHost::clear_timer(TimerId id)
{
    auto& r = registry();
    auto b = r.browser_ids.find(id);
    if (b != r.browser_ids.end()) {
        if (r.intervals[id])
            emscripten_clear_interval(b->second);
        else
            emscripten_clear_timeout(static_cast<int>(b->second));
        r.browser_ids.erase(b);
    }
    r.timers.erase(id);
    r.intervals.erase(id);
}

void DomHost::next_frame(std::function<void()> fn)
{
    emscripten_request_animation_frame(
        [](double, void* data) -> EM_BOOL {
            fire_frame(data);
            return EM_FALSE;
        },
        new std::function<void()>(std::move(fn)));
}

void DomHost::request_render()
{
    if (render_pending_)
        return;
    render_pending_ = true;
    // A microtask, not a timer: the page is drawn as soon as the task that changed it ends, and all
    // the changes of that task are drawn together.
    int id = registry().next++;
    registry().microtasks.emplace(id, [this] {
        render_pending_ = false;
        rendering_ = true;
        render_();
        rendering_ = false;
        // A part kept from an earlier drawing landed elsewhere: drawn in full before any frame.
        if (take_missed_stand_in())
            return request_render();
        // Those asked for while drawing run too: the drawing is done.
        auto done = std::move(after_render_);
        after_render_.clear();
        for (auto& fn : done)
            fn();
    });
    tw_js_microtask(id);
}

void DomHost::after_render(std::function<void()> fn)
{
    after_render_.push_back(std::move(fn));
    // Asked for while drawing, it runs at the end of this drawing.
    if (!rendering_)
        request_render();
}

void run_microtask(int id)
{
    auto& r = registry();
    auto it = r.microtasks.find(id);
    if (it == r.microtasks.end())
        return;
    auto fn = std::move(it->second);
    r.microtasks.erase(it);
    fn();
}

std::string DomHost::read_value(std::string_view id)
{
    if (!tw_js_read_value(std::string(id).c_str()))
        return std::string();
    std::string value(field_box());
    wipe(field_box());
    return value;
}

void DomHost::set_value(std::string_view id, std::string_view value)
{
    tw_js_set_value(std::string(id).c_str(), value.data(), static_cast<int>(value.size()));
}

void DomHost::focus_select(std::string_view id)
{
    val el = element(id);
    if (present(el)) {
        el.call<void>("focus");
        el.call<void>("select");
    }
}

void DomHost::focus(std::string_view id)
{
    val el = element(id);
    if (present(el))
        el.call<void>("focus");
}

void DomHost::set_scroll_top(std::string_view id, double top)
{
    val el = element(id);
    if (present(el))
        el.set("scrollTop", top);
}

bool DomHost::focus_within(std::string_view id)
{
    val el = element(id);
    val active = val::global("document")["activeElement"];
    return present(el) && present(active) && el.call<bool>("contains", active);
}

std::string DomHost::focused_tag()
{
    val active = val::global("document")["activeElement"];
    return present(active) ? active["tagName"].as<std::string>() : std::string();
}

std::optional<std::string> DomHost::highlighted_text()
{
    val active = val::global("document")["activeElement"];
    if (present(active)) {
        std::string tag = active["tagName"].as<std::string>();
        bool text_input = tag == "INPUT" && active["type"].as<std::string>() != "password";
        if (text_input || tag == "TEXTAREA") {
            val start = active["selectionStart"], end = active["selectionEnd"];
            if (start.isNumber() && end.isNumber() && start.as<int>() < end.as<int>())
                return active["value"].call<std::string>("substring", start, end);
        }
    }
    val window = val::global("window");
    if (!window["getSelection"].isUndefined()) {
        val selection = window.call<val>("getSelection");
        if (present(selection)) {
            std::string text = selection.call<std::string>("toString");
            if (!text.empty())
                return text;
        }
    }
    return std::nullopt;
}

void DomHost::fetch_text(std::string_view url, std::function<void(std::optional<std::string>)> done)
{
    int id = registry().next++;
    registry().fetches.emplace(id, std::move(done));
    tw_js_fetch(id, std::string(url).c_str());
}

bool DomHost::still_drawn(std::string_view memo)
{
    return memo_drawn(memo);
}

void DomHost::console_error(std::string_view line)
{
    val::global("console").call<void>("error", std::string(line));
}

} // namespace tarnwick::ui::dom

EMSCRIPTEN_BINDINGS(tarnwick_bridge)
{
    emscripten::function("tw_inbox", &tarnwick::ui::dom::reserve_inbox);
    emscripten::function("tw_field", &tarnwick::ui::dom::reserve_field);
    emscripten::function("tw_settle", &tarnwick::ui::dom::settle_call);
    emscripten::function("tw_event", &tarnwick::ui::dom::deliver_event);
    emscripten::function("tw_listened", &tarnwick::ui::dom::listener_registered);
    emscripten::function("tw_fetched", &tarnwick::ui::dom::fetched);
    emscripten::function("tw_microtask", &tarnwick::ui::dom::run_microtask);
}
