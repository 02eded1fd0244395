#pragma once
// A recording stand-in for the browser and the shell: commands wait until the test answers them
// (in any order), events are emitted by hand, timers run when the test moves the clock.
#include "logic/host.hpp"
#include "logic/vnode.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick::ui::testing {

struct Invocation {
    std::string command;
    Json args;
    std::function<void(Settled)> done;
    bool settled = false;
};

class FakeHost final : public Host {
public:
    void invoke(std::string_view command, const Json& args, std::function<void(Settled)> done) override;
    void listen(std::string_view event, std::function<void(const Json&)> handler,
                std::function<void(std::function<void()>)> registered) override;
    TimerId set_timeout(int ms, std::function<void()> fn) override;
    TimerId set_interval(int ms, std::function<void()> fn) override;
    void clear_timer(TimerId id) override;
    void next_frame(std::function<void()> fn) override { frames.push_back(std::move(fn)); }
    void request_render() override { ++renders; }
    std::string read_value(std::string_view id) override { return values[std::string(id)]; }
    void set_value(std::string_view id, std::string_view v) override { values[std::string(id)] = v; }
    void focus_select(std::string_view id) override { selected = std::string(id), focused = std::string(id); }
    void focus(std::string_view id) override { focused = std::string(id); }
    void set_scroll_top(std::string_view id, double top) override { scrolled[std::string(id)] = top; }
    bool focus_within(std::string_view id) override { return focused == id; }
    std::string focused_tag() override { return focused_tag_name; }
    std::optional<std::string> highlighted_text() override { return highlighted; }
    void fetch_text(std::string_view url, std::function<void(std::optional<std::string>)> done) override;
    void console_error(std::string_view line) override { console.emplace_back(line); }
    bool still_drawn(std::string_view memo) override { return drawn.count(std::string(memo)) > 0; }

    // The calls made so far of one command, oldest first.
    std::vector<Invocation*> calls(std::string_view command);
    std::size_t count(std::string_view command) { return calls(command).size(); }
    // The oldest call of that command still waiting for its answer; fails the test when none.
    Invocation& pending(std::string_view command);
    bool has_pending(std::string_view command);
    void reply(std::string_view command, Json value);
    void reject(std::string_view command, Rejection value);
    void settle(Invocation& call, Settled settled);
    // Answers every waiting call of that command with the same value.
    void reply_all(std::string_view command, const Json& value);

    void emit(std::string_view event, const Json& payload = Json());
    std::size_t listeners(std::string_view event);
    // While set, registrations wait in `held_registrations` until the test completes them.
    bool hold_registrations = false;
    std::vector<std::function<void()>> held_registrations;

    void advance(int ms);
    void run_frames();

    std::vector<std::unique_ptr<Invocation>> invocations;
    std::map<std::string, std::string> values;
    std::map<std::string, double> scrolled; // the offsets the page scrolled elements to
    std::string focused, selected, focused_tag_name;
    std::optional<std::string> highlighted;
    std::vector<std::string> console;
    std::map<std::string, std::optional<std::string>> files;
    // The memos the test says the page still shows.
    std::set<std::string> drawn;
    std::vector<std::function<void()>> frames;
    int renders = 0;

private:
    struct Listener {
        std::string event;
        std::function<void(const Json&)> handler;
        bool active = true;
    };
    struct Timer {
        TimerId id;
        long long due;
        int interval; // 0 for a timeout
        std::function<void()> fn;
    };
    std::vector<std::shared_ptr<Listener>> listeners_;
    std::vector<Timer> timers_;
    long long now_ = 0;
    TimerId next_timer_ = 1;
};

// A browser event with recorded values.
class FakeEvent final : public Event {
public:
    explicit FakeEvent(std::string type = "click") : type_(std::move(type)) {}
    std::string type() const override { return type_; }
    std::string value() const override { return value_; }
    bool checked() const override { return checked_; }
    std::string key() const override { return key_; }
    bool modifier() const override { return modifier_; }
    bool repeat() const override { return repeat_; }
    std::string target_tag() const override { return tag_; }
    bool on_self() const override { return on_self_; }
    void prevent_default() override { default_prevented = true; }
    void stop_propagation() override { propagation_stopped = true; }
    std::vector<std::string> data_types() const override;
    std::string get_data(std::string_view type) const override;
    void set_data(std::string_view type, std::string_view text) override { data[std::string(type)] = text; }
    void set_effect_allowed(std::string_view effect) override { effect_allowed = effect; }
    void set_drag_label(std::string_view text) override { drag_label = text; }
    std::optional<std::pair<double, double>> point_under(std::string_view) const override { return point; }
    double scroll_top() const override { return scroll_top_; }
    double client_height() const override { return client_height_; }
    double first_child_height() const override { return child_height_; }

    FakeEvent& with_value(std::string v) { value_ = std::move(v); return *this; }
    FakeEvent& with_checked(bool c) { checked_ = c; return *this; }
    FakeEvent& with_modifier() { modifier_ = true; return *this; }
    FakeEvent& repeating() { repeat_ = true; return *this; }
    FakeEvent& with_key(std::string k) { key_ = std::move(k); return *this; }
    FakeEvent& with_tag(std::string t) { tag_ = std::move(t); return *this; }
    FakeEvent& off_self() { on_self_ = false; return *this; }
    // The scrolling box's measures.
    FakeEvent& with_box(double scroll_top, double height, double child_height)
    {
        scroll_top_ = scroll_top, client_height_ = height, child_height_ = child_height;
        return *this;
    }

    bool default_prevented = false;
    bool propagation_stopped = false;
    std::map<std::string, std::string> data;
    std::string effect_allowed, drag_label;
    std::optional<std::pair<double, double>> point;

private:
    std::string type_, value_, key_, tag_ = "DIV";
    bool on_self_ = true;
    bool checked_ = false;
    bool modifier_ = false, repeat_ = false;
    double scroll_top_ = 0, client_height_ = 0, child_height_ = 0;
};

} // namespace tarnwick::ui::testing
