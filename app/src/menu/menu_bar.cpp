/*
 * Turns the menu tables into lines for the shell and remembers the bar's item ids, so that a later
 * state can enable or grey them. Installing builds the lines under a default state, hands the
 * columns to the shell and then registers the ids; applying a state looks that record up again.
 * Context menus share the line builder but record nothing, so their lines keep the state they were
 * built with.
 */
#include "menu/menu_bar.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/app_handle.hpp"

namespace tarnwick::app {

void MenuBar::record(MenuAction action, std::string item_id)
{
    // An action seen twice keeps its first place in the list but takes the newer id, so only the
    // item recorded last follows state changes.
    for (auto& [known, id] : items)
        if (known == action) {
            id = std::move(item_id);
            return;
        }
    items.emplace_back(action, std::move(item_id));
}

MenuLine build_menu_item(const MenuEntry& entry, const MenuState& state, MenuBar* items)
{
    if (entry.separator())
        return {};
    const MenuActionInfo& info = action_info(*entry.action);
    MenuLine line{menu_item_id(*entry.action), std::string(entry.label.empty() ? info.label : entry.label),
                  std::string(info.accelerator), enabled(state, *entry.action)};
    if (items)
        items->record(*entry.action, line.id);
    return line;
}

ShellResult install_menu_bar(AppHandle& app)
{
    const MenuState initial;
    MenuBar bar;
    std::vector<MenuColumn> columns;
    for (const MenuRecord& record : build_menu_bar()) {
        MenuColumn column{std::string(record.label), {}};
        for (const MenuEntry& entry : record.entries)
            column.lines.push_back(build_menu_item(entry, initial, &bar));
        columns.push_back(std::move(column));
    }
    // A refusal by the shell returns here, before anything is registered, so apply_menu_state goes
    // on finding no bar.
    TRY(app.shell().set_menu_bar(columns));
    manage_menu_bar(app, std::move(bar));
    return {};
}

void manage_menu_bar(AppHandle& app, MenuBar bar)
{
    (void)app.states().manage(std::make_shared<MenuBar>(std::move(bar)));
}

void apply_menu_state(AppHandle& app, const MenuState& state)
{
    // Before setup has installed the bar there is no item to change.
    const std::shared_ptr<MenuBar> bar = app.states().try_state<MenuBar>();
    if (!bar)
        return;
    for (const auto& [action, id] : bar->items)
        if (auto set = app.shell().set_menu_item_enabled(id, enabled(state, action)); !set)
            std::fputs(fmt::format("could not grey a menu item: {}\n", set.error()).c_str(), stderr);
}

std::vector<MenuLine> context_menu_lines(ContextKind kind, const MenuState& state)
{
    std::vector<MenuLine> lines;
    for (const MenuEntry& entry : context_menu_entries(kind))
        lines.push_back(build_menu_item(entry, state, nullptr));
    return lines;
}

}  // namespace tarnwick::app
