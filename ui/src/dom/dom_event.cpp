/*
 * Reads and changes a browser event through embind values for handlers written against the Event
 * interface. What belongs to the event as a whole (type, key, dragged data) comes from event_;
 * what belongs to the element whose handler is running (value, scroll position, sizes) comes from
 * current_, which the dispatcher moves up the tree. Properties are read at the time of the call,
 * so a getter sees the page as it is then.
 */
#include "dom/dom_event.hpp"

#include <emscripten/eventloop.h>

using emscripten::val;

namespace tarnwick::ui::dom {

namespace {

// A property that the event or element lacks reads as undefined and becomes an empty text; only a
// real string is converted.
std::string text_of(const val& v)
{
    return v.isString() ? v.as<std::string>() : std::string();
}

// Timer callback that owns `data`: the val allocated by set_drag_label is deleted here.
void remove_element(void* data)
{
    auto* el = static_cast<val*>(data);
    el->call<void>("remove");
    delete el;
}

} // namespace

std::string DomEvent::type() const { return text_of(event_["type"]); }
std::string DomEvent::value() const { return text_of(current_["value"]); }
bool DomEvent::checked() const { return current_["checked"].isTrue(); }
bool DomEvent::modifier() const { return event_["ctrlKey"].isTrue() || event_["metaKey"].isTrue(); }
bool DomEvent::repeat() const { return event_["repeat"].isTrue(); }
std::string DomEvent::key() const { return text_of(event_["key"]); }
std::string DomEvent::target_tag() const
{
    val t = event_["target"];
    // A target that is no element, such as the document, has no tagName and gives an empty text.
    return t.isNull() || t.isUndefined() ? std::string() : text_of(t["tagName"]);
}
bool DomEvent::on_self() const { return event_["target"].strictlyEquals(current_); }
void DomEvent::prevent_default() { event_.call<void>("preventDefault"); }
void DomEvent::stop_propagation()
{
    // The dispatcher walks the ancestors itself, so it needs this flag to end its walk; the
    // browser's call stops only the browser's own propagation.
    stopped_ = true;
    event_.call<void>("stopPropagation");
}

std::vector<std::string> DomEvent::data_types() const
{
    std::vector<std::string> out;
    val dt = event_["dataTransfer"];
    if (dt.isNull() || dt.isUndefined())
        return out;
    val types = dt["types"];
    int n = types["length"].as<int>();
    for (int i = 0; i < n; ++i)
        out.push_back(text_of(types[i]));
    return out;
}

std::string DomEvent::get_data(std::string_view type) const
{
    val dt = event_["dataTransfer"];
    if (dt.isNull() || dt.isUndefined())
        return {};
    return text_of(dt.call<val>("getData", std::string(type)));
}

void DomEvent::set_data(std::string_view type, std::string_view text)
{
    event_["dataTransfer"].call<void>("setData", std::string(type), std::string(text));
}

void DomEvent::set_effect_allowed(std::string_view effect)
{
    event_["dataTransfer"].set("effectAllowed", std::string(effect));
}

void DomEvent::set_drag_label(std::string_view text)
{
    val doc = val::global("document");
    val label = doc.call<val>("createElement", std::string("div"));
    label.set("className", std::string("drag-label"));
    label.set("textContent", std::string(text));
    doc["body"].call<void>("appendChild", label);
    event_["dataTransfer"].call<void>("setDragImage", label, 12, 12);
    // The label must still be in the page when the browser takes its picture for the drag, so it
    // is removed only after the running task ends.
    emscripten_set_timeout(remove_element, 0, new val(label));
}

// The bottom left corner of the nearest enclosing element of that class, in the window's
// coordinates. A button 30 high at offsetTop 200, in a positioned pane with a 1 pixel border at
// offsetTop 50 and scrolled by 120, gives y = 30 + 200 + 1 + 50 - 120 = 161.
std::optional<std::pair<double, double>> DomEvent::point_under(std::string_view class_name) const
{
    val el = current_.call<val>("closest", "." + std::string(class_name));
    if (el.isNull() || el.isUndefined())
        return std::nullopt;
    double x = 0, y = el["offsetHeight"].as<double>();
    for (val e = el; !e.isNull() && !e.isUndefined(); e = e["offsetParent"]) {
        x += e["offsetLeft"].as<double>();
        y += e["offsetTop"].as<double>();
        val parent = e["offsetParent"];
        if (!parent.isNull() && !parent.isUndefined()) {
            x += parent["clientLeft"].as<double>();
            y += parent["clientTop"].as<double>();
        }
    }
    // Offsets ignore scrolling, and a scrolled ancestor need not be an offsetParent, so this walk
    // takes every parent element.
    for (val a = el["parentElement"]; !a.isNull() && !a.isUndefined(); a = a["parentElement"]) {
        x -= a["scrollLeft"].as<double>();
        y -= a["scrollTop"].as<double>();
    }
    return std::make_pair(x, y);
}

double DomEvent::scroll_top() const
{
    val top = current_["scrollTop"];
    return top.isNumber() ? top.as<double>() : 0;
}

double DomEvent::client_height() const
{
    val height = current_["clientHeight"];
    return height.isNumber() ? height.as<double>() : 0;
}

// The fractional height: rows of 52.5 pixels rounded to whole ones would place the ten-thousandth
// row 5,000 pixels off.
double DomEvent::first_child_height() const
{
    // With no child element to measure the answer is 0, which a caller must not divide by.
    val child = current_["firstElementChild"];
    if (child.isNull() || child.isUndefined())
        return 0;
    return child.call<val>("getBoundingClientRect")["height"].as<double>();
}

} // namespace tarnwick::ui::dom
