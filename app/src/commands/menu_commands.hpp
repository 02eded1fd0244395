#pragma once
// The front-end's menu commands: the state that enables the menu bar's items, and the context
// menus it pops up on entries, recycle-bin entries, groups and the new-entry control.

#include "dispatch/command.hpp"
#include "menu/menu_action.hpp"
#include "shell/shell.hpp"

namespace tarnwick::app {

// {"unlocked", "dialog_open", "searching", "can_sync_now", "group"?, "entry"?}
Decoded<MenuState> decode_menu_state(const JsonValue& value);
// "entry", "bin-entry", "group" or "new-entry".
Decoded<ContextKind> decode_context_kind(const JsonValue& value);
// [x, y]: two numbers, integers or fractions.
Decoded<MenuPoint> decode_menu_point(const JsonValue& value);

CommandResult menu_state(CommandContext& context);
CommandResult show_context_menu(CommandContext& context);

}  // namespace tarnwick::app
