#pragma once
// The native menus built from the menu vocabulary: the menu bar installed at start, its items
// by action kept in the registry so the front-end's state can enable them later, and the
// context menus' items.

#include <optional>
#include <utility>
#include <vector>

#include "app/state_registry.hpp"
#include "menu/menu_action.hpp"
#include "shell/shell.hpp"

namespace tarnwick::app {

class AppHandle;

// The menu bar's items by action, in the bar's order. The shell finds a native item by its id,
// so the id is the item's handle.
struct MenuBar {
    std::vector<std::pair<MenuAction, std::string>> items;

    // Records the action's item, replacing one recorded before for that action.
    void record(MenuAction action, std::string item_id);
};

template <>
struct StateName<MenuBar> {
    static constexpr std::string_view value = "tarnwick::app::MenuBar";
};

// One menu line for the state: the entry's own label or the action's, enabled by the rule; an
// action item is recorded in `items` when given.
MenuLine build_menu_item(const MenuEntry& entry, const MenuState& state, MenuBar* items);

// Builds the bar under the initial state, hands it to the shell and registers its items.
ShellResult install_menu_bar(AppHandle& app);
// Registers the items; a bar registered before stays and these are dropped.
void manage_menu_bar(AppHandle& app, MenuBar bar);
// Sets every bar item's enabled flag for the state; an item the shell cannot change is reported
// on standard error and the rest still follow.
void apply_menu_state(AppHandle& app, const MenuState& state);

// The lines of a context menu for the state.
std::vector<MenuLine> context_menu_lines(ContextKind kind, const MenuState& state);

}  // namespace tarnwick::app
