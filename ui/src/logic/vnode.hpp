#pragma once
// The virtual-node tree the views return. It is plain data plus event handlers, so the page's
// screens are tested natively by reading texts, classes and roles off the tree and calling the
// handlers; the DOM layer turns the same tree into elements.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::ui {

// What a handler may ask of the browser event it is given. The DOM layer implements it over the
// real event; tests implement it with recorded values.
class Event {
public:
    virtual ~Event() = default;
    virtual std::string type() const = 0;
    // The value of the element the handler sits on (inputs and selects).
    virtual std::string value() const = 0;
    // Whether the check box the handler sits on is ticked.
    virtual bool checked() const = 0;
    virtual std::string key() const = 0;
    // Ctrl or Meta held with the key.
    virtual bool modifier() const = 0;
    // A key held down and repeating.
    virtual bool repeat() const = 0;
    // Tag name of the event's target, upper case ("INPUT").
    virtual std::string target_tag() const = 0;
    // Whether the event's target is the element the handler sits on.
    virtual bool on_self() const = 0;
    virtual void prevent_default() = 0;
    virtual void stop_propagation() = 0;
    // Drag and drop.
    virtual std::vector<std::string> data_types() const = 0;
    virtual std::string get_data(std::string_view type) const = 0;
    virtual void set_data(std::string_view type, std::string_view text) = 0;
    virtual void set_effect_allowed(std::string_view effect) = 0;
    virtual void set_drag_label(std::string_view text) = 0;
    // The bottom-left corner, in window coordinates, of the nearest ancestor of the handler's
    // element (itself included) that has the class; none when there is none.
    virtual std::optional<std::pair<double, double>> point_under(std::string_view class_name) const = 0;
    // The scrolling box the handler sits on (its "scroll" and "resize" events), in CSS pixels: how
    // far it is scrolled, the height it shows, and the height of its first child element (a list's
    // row); 0 where there is none.
    virtual double scroll_top() const = 0;
    virtual double client_height() const = 0;
    virtual double first_child_height() const = 0;
};

using Handler = std::function<void(Event&)>;

struct VNode {
    std::string tag; // empty for a text node
    std::string key;
    std::string text;
    std::string raw; // markup inserted as it stands (icons)
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<std::pair<std::string, Handler>> on;
    std::vector<VNode> children;
    // A large part that its view can tell is unchanged carries a memo of what it shows; with `reuse`
    // set the node is only a stand-in, and the DOM layer keeps what it drew under that memo.
    std::string memo;
    bool reuse = false;

    VNode() = default;
    explicit VNode(std::string_view t) : tag(t) {}

    VNode&& cls(std::string_view classes) &&;
    VNode&& attr(std::string_view name, std::string_view value) &&;
    // Boolean attributes (disabled, autofocus, selected): present only when set.
    VNode&& flag(std::string_view name, bool set) &&;
    // A check box's ticked state, written as the element's property.
    VNode&& checked(bool on) && { return std::move(*this).attr("checked", on ? "true" : "false"); }
    VNode&& id(std::string_view value) && { return std::move(*this).attr("id", value); }
    VNode&& role(std::string_view value) && { return std::move(*this).attr("role", value); }
    VNode&& title(std::string_view value) && { return std::move(*this).attr("title", value); }
    VNode&& keyed(std::string_view k) &&;
    VNode&& handle(std::string_view event, Handler h) &&;
    VNode&& child(VNode node) &&;
    VNode&& text_child(std::string_view t) &&;
    VNode&& kids(std::vector<VNode> nodes) &&;
    VNode&& markup(std::string_view m) &&;
    VNode&& memoized(std::string_view m) &&;

    VNode& add(VNode node);

    const std::string* get(std::string_view name) const;
    bool has_class(std::string_view c) const;
    // All text below this node, in document order.
    std::string all_text() const;
};

VNode h(std::string_view tag);
VNode text(std::string_view t);
// A button of type "button" with its label.
VNode button(std::string_view label);
// An empty node that the DOM layer leaves out: views use it where something is shown only
// sometimes, so that conditional parts keep one expression.
VNode nothing();
bool is_nothing(const VNode& node);
// The stand-in for a node drawn before with that tag, key and memo (see Host::still_drawn).
VNode drawn_before(std::string_view tag, std::string_view key, std::string_view memo);

} // namespace tarnwick::ui
