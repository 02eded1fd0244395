#include "screens/form/form_parts.hpp"

namespace tarnwick::ui {

VNode label_for(std::string_view id, std::string_view text)
{
    return h("label").attr("for", id).text_child(text);
}

VNode error_line(const std::optional<std::string>& error)
{
    return error ? h("p").role("alert").cls("error").text_child(*error) : nothing();
}

VNode submit_button(std::string_view label)
{
    return h("button").attr("type", "submit").text_child(label);
}

VNode check_box(std::string_view label, bool on, std::function<void(bool)> set)
{
    VNode box = h("input").attr("type", "checkbox").checked(on).handle("change", [set = std::move(set)](Event& e) {
        set(e.checked());
    });
    return h("label").cls("check").child(std::move(box)).text_child(label);
}

VNode bound_input(VNode node, std::string value, std::function<void(std::string)> set)
{
    return std::move(node).attr("value", value).handle("input", [set = std::move(set)](Event& e) { set(e.value()); });
}

VNode working_line(std::string_view text)
{
    VNode spinner = h("span").attr("aria-hidden", "true").cls("spinner");
    return h("p").role("status").cls("muted working").child(std::move(spinner)).text_child(text);
}

}  // namespace tarnwick::ui
