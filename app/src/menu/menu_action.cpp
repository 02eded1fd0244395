/*
 * Holds the fixed table of menu actions and answers from it what an action is called, which action
 * an item id means, and whether an action may be used now. An id from the shell loses its prefix
 * and is looked up by text, while code that has the action indexes the table directly. The menu
 * builders return layouts of actions without looking at the state. The enabled rule is separate
 * and takes the state as an argument, so it can be asked again whenever that changes.
 */
#include "menu/menu_action.hpp"

namespace tarnwick::app {

namespace {

using enum MenuAction;

// Rows must stand in the order of the enum's values, because action_info uses the value as an
// index. A row out of place would give an action another one's id and label.
constexpr std::array<MenuActionInfo, menu_action_count> actions{{
    {NewItem, "new-item", "New Password", "CmdOrCtrl+N"},
    {NewSshKey, "new-ssh-key", "New SSH Key", ""},
    {Import, "import", "Import\u2026", ""},
    {Export, "export", "Export\u2026", ""},
    {About, "about", "About Tarnwick", ""},
    {Preferences, "preferences", "Preferences\u2026", "CmdOrCtrl+,"},
    {Quit, "quit", "Quit", "CmdOrCtrl+Q"},
    {EditItem, "edit-item", "Edit Item", "CmdOrCtrl+E"},
    {CopyUsername, "copy-username", "Copy Username", "CmdOrCtrl+C"},
    {CopyPassword, "copy-password", "Copy Password", "CmdOrCtrl+Shift+C"},
    {CopyOneTimePassword, "copy-one-time-password", "Copy One-Time Password", "CmdOrCtrl+Alt+C"},
    {DuplicateItem, "duplicate-item", "Duplicate Item", ""},
    {OpenItemInNewWindow, "open-item-in-new-window", "Open Item in New Window", "CmdOrCtrl+O"},
    {OpenUrl, "open-url", "Open URL", "CmdOrCtrl+Shift+U"},
    {MoveItem, "move-item", "Move Item\u2026", ""},
    {DeleteItem, "delete-item", "Delete Item", "CmdOrCtrl+Backspace"},
    {RestoreItem, "restore-item", "Restore Item", ""},
    {NewGroup, "new-group", "New Group", "CmdOrCtrl+Shift+N"},
    {RenameGroup, "rename-group", "Rename Group\u2026", ""},
    {MoveGroup, "move-group", "Move Group\u2026", ""},
    {DeleteGroup, "delete-group", "Delete Group", ""},
    {SwitchDatabase, "switch-database", "Switch Database\u2026", ""},
    {NewDatabase, "new-database", "New Database\u2026", ""},
    {LockDatabase, "lock-database", "Lock Database", "CmdOrCtrl+L"},
    {SyncNow, "sync-now", "Sync Now", "CmdOrCtrl+Shift+S"},
    {SyncSettings, "sync-settings", "Sync Settings\u2026", ""},
}};

// The rule while a database is open and no dialog is shown.
bool enabled_while_unlocked(const MenuState& state, MenuAction action)
{
    // Both may be absent, so each case tests for presence before it reads a member.
    const auto& group = state.group;
    const auto& entry = state.entry;
    switch (action) {
    case Import: case Preferences: case SwitchDatabase: case NewDatabase: case LockDatabase: case SyncSettings:
        return true;
    case Export: case OpenItemInNewWindow:
        return false;
    // New entries need a chosen group outside the bin, and a running search blocks them even when
    // a group is chosen.
    case NewItem: case NewSshKey:
        return group && !group->in_bin && !state.searching;
    case EditItem: case MoveItem: case DeleteItem:
        return entry.has_value();
    case CopyPassword:
        return entry && entry->has_password;
    case CopyOneTimePassword:
        return entry && entry->has_totp;
    case OpenUrl:
        return entry && entry->has_url;
    case DuplicateItem:
        return entry && !entry->in_bin;
    case RestoreItem:
        return entry && entry->in_bin;
    // The root group can be renamed and can take new groups, but the next case keeps it from being
    // moved or deleted.
    case NewGroup: case RenameGroup:
        return group.has_value();
    case MoveGroup: case DeleteGroup:
        return group && !group->is_root;
    case SyncNow:
        return state.can_sync_now;
    // enabled() answers these before it calls here; they are listed so that the switch covers them
    // as well.
    case About: case Quit: case CopyUsername:
        return true;
    }
    return false;
}

// The label stays empty unless a menu wants its own wording, as the bin's menu does.
MenuEntry item(MenuAction action, std::string_view label = {})
{
    return MenuEntry{action, label};
}

const MenuEntry separator{};

}  // namespace

const std::array<MenuActionInfo, menu_action_count>& menu_actions()
{
    return actions;
}

// No range check: the action must be one that has a row in the table.
const MenuActionInfo& action_info(MenuAction action)
{
    return actions[static_cast<std::size_t>(action)];
}

// Compares the whole id, without the prefix. Ids in the table are distinct, so the first match is
// the sole one, and an unknown or empty id gives nullopt.
std::optional<MenuAction> action_from_id(std::string_view id)
{
    for (const MenuActionInfo& info : actions)
        if (info.id == id)
            return info.action;
    return std::nullopt;
}

// The inverse of action_of_item: the prefix put before "sync-now" comes back from there as
// SyncNow.
std::string menu_item_id(MenuAction action)
{
    return std::string(menu_item_prefix) + std::string(action_info(action).id);
}

// An id without the prefix is not one of these items and gives nullopt, as does the bare prefix,
// since no row has an empty id.
std::optional<MenuAction> action_of_item(std::string_view item_id)
{
    if (!item_id.starts_with(menu_item_prefix))
        return std::nullopt;
    return action_from_id(item_id.substr(menu_item_prefix.size()));
}

// The tests run from the broadest to the narrowest, and their order matters: an open dialog
// outranks the lock state. Preferences is thus available on a locked database, but not while a
// dialog is open.
bool enabled(const MenuState& state, MenuAction action)
{
    // These ignore the state altogether, so Quit works behind a dialog and CopyUsername stays
    // enabled with no entry chosen.
    if (action == About || action == Quit || action == CopyUsername)
        return true;
    if (state.dialog_open)
        return false;
    // While locked, just the actions that need no open database remain.
    if (!state.unlocked)
        return action == Preferences || action == SwitchDatabase || action == NewDatabase;
    return enabled_while_unlocked(state, action);
}

// Each action of the table appears here once; an action added there needs a place here to be
// reachable from the bar.
std::vector<MenuRecord> build_menu_bar()
{
    return {
        {"File", {item(NewItem), item(NewSshKey), separator, item(Import), item(Export), separator, item(Quit)}},
        {"Edit",
         {item(EditItem), separator, item(CopyUsername), item(CopyPassword), item(CopyOneTimePassword), separator,
          item(DuplicateItem), item(OpenItemInNewWindow), item(OpenUrl), separator, item(MoveItem), item(DeleteItem),
          separator, item(RestoreItem), separator, item(Preferences)}},
        {"Group", {item(NewGroup), item(RenameGroup), item(MoveGroup), separator, item(DeleteGroup)}},
        {"Database",
         {item(SwitchDatabase), item(NewDatabase), separator, item(LockDatabase), separator, item(SyncNow),
          item(SyncSettings)}},
        {"Help", {item(About)}},
    };
}

// Entries in the bin get a short menu of their own, where deleting carries a label that says it is
// final.
std::vector<MenuEntry> context_menu_entries(ContextKind kind)
{
    switch (kind) {
    case ContextKind::Entry:
        return {item(EditItem), separator, item(CopyUsername), item(CopyPassword), item(CopyOneTimePassword),
                separator, item(DuplicateItem), item(OpenUrl), item(MoveItem), separator, item(DeleteItem)};
    case ContextKind::BinEntry:
        return {item(RestoreItem, "Restore Item"), item(DeleteItem, "Delete Permanently")};
    case ContextKind::Group:
        return {item(NewGroup), item(RenameGroup), item(MoveGroup), separator, item(DeleteGroup)};
    case ContextKind::NewEntry:
        return {item(NewItem), item(NewSshKey)};
    }
    // Reached just for a value outside the four kinds, which gets an empty menu.
    return {};
}

}  // namespace tarnwick::app
