/*
 * Draws the current icon as a toggle button and, while open_ is set, a grid with one button per
 * built-in icon. The picker keeps only the open state; the chosen number belongs to the caller,
 * arrives anew with each render and goes back through on_pick.
 */
#include "screens/editor/icon_picker.hpp"

#include "logic/format.hpp"
#include "logic/icons.hpp"
#include "screens/editor/texts.hpp"

namespace tarnwick::ui {

namespace ET = editor_text;

VNode IconPicker::render(Host& host, std::optional<std::int64_t> icon, std::int64_t fallback,
                         std::function<void(std::int64_t)> on_pick)
{
    std::int64_t current = icon.value_or(fallback);
    // The range is checked while the number is still signed: -1 cast to std::size_t would become a
    // huge index into icon_names.
    const bool known = current >= 0 && current < static_cast<std::int64_t>(icon_count);
    std::string_view name = icon_names[known ? static_cast<std::size_t>(current) : 0].kdbx;
    VNode picker = h("div").cls("icon-picker");
    picker.add(h("button")
                   .attr("type", "button")
                   .cls("icon-current")
                   .attr("aria-expanded", open_ ? "true" : "false")
                   .title(fill(ET::icon_title, {name}))
                   .child(icon_node(current))
                   .handle("click", life_.guard([this, &host](Event&) {
                       open_ = !open_;
                       host.request_render();
                   })));
    if (open_)
        picker.add(grid(host, current, known, on_pick));
    return picker;
}

// The click handlers outlive this call, so they copy on_pick, while host is held by reference and
// must outlive them.
VNode IconPicker::grid(Host& host, std::int64_t current, bool known, const std::function<void(std::int64_t)>& on_pick)
{
    VNode grid = h("div").role("listbox").cls("icon-grid");
    for (std::size_t i = 0; i < icon_count; ++i) {
        // For a number outside the set nothing is marked as selected, not even icon 0.
        const bool selected = known && static_cast<std::size_t>(current) == i;
        auto n = static_cast<std::int64_t>(i);
        grid.add(h("button")
                     .attr("type", "button")
                     .role("option")
                     .attr("aria-selected", selected ? "true" : "false")
                     .title(icon_names[i].kdbx)
                     .cls(selected ? "selected" : "")
                     .child(icon_node(n))
                     .handle("click", life_.guard([this, &host, n, on_pick](Event&) {
                         // The grid closes and the render is requested before the caller's
                         // callback runs.
                         open_ = false;
                         host.request_render();
                         on_pick(n);
                     })));
    }
    return grid;
}

}  // namespace tarnwick::ui
