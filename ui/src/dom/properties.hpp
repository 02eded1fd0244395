#pragma once
// What a drawing writes into the live properties of a form control (value, checked), which the
// user's typing and ticking change on the element itself. The rule is kept apart from the
// reconciler so that it is tested without a browser.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::ui::dom {

using Attrs = std::vector<std::pair<std::string, std::string>>;

inline const std::string* find_attr(const Attrs& attrs, std::string_view name)
{
    for (const auto& [k, v] : attrs)
        if (k == name)
            return &v;
    return nullptr;
}

struct PropertyWrites {
    std::optional<std::string> value;
    std::optional<bool> checked;
};

// `fresh`: the element was just made. An element kept under the same field writes only where the
// node differs from what the element holds now (so typing is not undone); an element that the
// drawing reuses for another field (the node names another id or name) takes the node's value and
// ticked state as they stand, emptied and unticked where the node gives none, so that nothing the
// user typed into one field shows up in the next. `read_value` and `read_checked` read the
// element's properties, only when the answer matters.
template <class ReadValue, class ReadChecked>
PropertyWrites property_writes(std::string_view tag, const Attrs& before, const Attrs& after, bool fresh,
                               ReadValue read_value, ReadChecked read_checked)
{
    PropertyWrites writes;
    const bool control = tag == "input" || tag == "textarea" || tag == "select";
    auto same = [&](std::string_view name) {
        const std::string *a = find_attr(before, name), *b = find_attr(after, name);
        return a == b || (a && b && *a == *b);
    };
    const bool other_field = control && !fresh && !(same("id") && same("name"));
    if (const std::string* value = find_attr(after, "value")) {
        if (fresh ? !value->empty() : other_field || read_value() != *value)
            writes.value = *value;
    } else if (other_field) {
        writes.value = std::string();
    }
    if (const std::string* checked = find_attr(after, "checked")) {
        const bool on = *checked == "true";
        if (fresh || other_field || read_checked() != on)
            writes.checked = on;
    } else if (other_field && tag == "input") {
        writes.checked = false;
    }
    return writes;
}

}  // namespace tarnwick::ui::dom
