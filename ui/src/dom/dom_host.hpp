#pragma once
// The Host of the real page: the shell's bridge object, browser timers, elements by id.
#include "logic/host.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarnwick::ui::dom {

class Reconciler;

class DomHost final : public Host {
public:
    // `render` draws the page from its state; requests are batched into one call.
    explicit DomHost(std::function<void()> render);

    void invoke(std::string_view command, const Json& args, std::function<void(Settled)> done) override;
    void invoke_text(std::string_view command, const Json& args, std::function<void(const SettledText&)> done) override;
    void listen(std::string_view event, std::function<void(const Json&)> handler,
                std::function<void(std::function<void()>)> registered) override;
    TimerId set_timeout(int ms, std::function<void()> fn) override;
    TimerId set_interval(int ms, std::function<void()> fn) override;
    void clear_timer(TimerId id) override;
    void next_frame(std::function<void()> fn) override;
    void request_render() override;
    void after_render(std::function<void()> fn) override;
    std::string read_value(std::string_view element_id) override;
    void set_value(std::string_view element_id, std::string_view value) override;
    void focus_select(std::string_view element_id) override;
    void focus(std::string_view element_id) override;
    void set_scroll_top(std::string_view element_id, double top) override;
    bool focus_within(std::string_view element_id) override;
    std::string focused_tag() override;
    std::optional<std::string> highlighted_text() override;
    bool still_drawn(std::string_view memo) override;
    void fetch_text(std::string_view url, std::function<void(std::optional<std::string>)> done) override;
    void console_error(std::string_view line) override;

private:
    std::function<void()> render_;
    bool render_pending_ = false;
    bool rendering_ = false;
    std::vector<std::function<void()>> after_render_; // run once the redraw asked for is done
};

// Entry points the JavaScript side calls back into (registered with embind).
// Room for the text of the next settled call, keeping what is written there already; answers where
// the browser writes it.
std::uintptr_t reserve_inbox(std::size_t size);
// Room for the value of the field being read, in the same way.
std::uintptr_t reserve_field(std::size_t size);
// Settles a call with the text last written into the inbox.
void settle_call(int id, bool ok, bool has_value);
void deliver_event(int id, std::string json);
void listener_registered(int id);
void fetched(int id, bool ok, std::string text);
void run_microtask(int id);

} // namespace tarnwick::ui::dom
