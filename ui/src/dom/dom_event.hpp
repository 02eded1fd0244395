/*
 * Wraps one browser event for the whole of its way up the tree: Reconciler::dispatch builds it
 * with the target as the current element, calls move_to before each handler it runs, and asks
 * stopped() before going on to the parent. Handlers see only the Event interface.
 */
#pragma once
// A browser event as the page's handlers see it.
#include "logic/vnode.hpp"

#include <emscripten/val.h>

namespace tarnwick::ui::dom {

class DomEvent final : public Event {
public:
    DomEvent(emscripten::val event, emscripten::val current) : event_(std::move(event)), current_(std::move(current)) {}

    std::string type() const override;
    std::string value() const override;
    bool checked() const override;
    std::string key() const override;
    bool modifier() const override;
    bool repeat() const override;
    std::string target_tag() const override;
    bool on_self() const override;
    void prevent_default() override;
    void stop_propagation() override;
    std::vector<std::string> data_types() const override;
    std::string get_data(std::string_view type) const override;
    void set_data(std::string_view type, std::string_view text) override;
    void set_effect_allowed(std::string_view effect) override;
    void set_drag_label(std::string_view text) override;
    std::optional<std::pair<double, double>> point_under(std::string_view class_name) const override;
    double scroll_top() const override;
    double client_height() const override;
    double first_child_height() const override;

    bool stopped() const { return stopped_; }
    // Must come before the handler is called, since value, checked, on_self and the measurements
    // answer for the element set here.
    void move_to(emscripten::val current) { current_ = std::move(current); }

private:
    emscripten::val event_;
    emscripten::val current_;
    // Never reset: once a handler stops the event, it stays stopped for this object.
    bool stopped_ = false;
};

} // namespace tarnwick::ui::dom
