#pragma once
// The menu vocabulary shared by the menu bar, the context menus and the front-end: the user's
// actions with their wire ids, labels and accelerators, the state the front-end reports, and
// the rule that enables an action in a state.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app {

enum class MenuAction : std::uint8_t {
    NewItem, NewSshKey, Import, Export, About, Preferences, Quit, EditItem, CopyUsername, CopyPassword,
    CopyOneTimePassword, DuplicateItem, OpenItemInNewWindow, OpenUrl, MoveItem, DeleteItem, RestoreItem,
    NewGroup, RenameGroup, MoveGroup, DeleteGroup, SwitchDatabase, NewDatabase, LockDatabase, SyncNow,
    SyncSettings,
};

inline constexpr std::size_t menu_action_count = 26;

struct MenuActionInfo {
    MenuAction action;
    std::string_view id;           // kebab-case, the text on the wire
    std::string_view label;
    std::string_view accelerator;  // "CmdOrCtrl+Shift+C"; empty: none
};

// In the actions' order (their numbers 0 to 25).
const std::array<MenuActionInfo, menu_action_count>& menu_actions();
const MenuActionInfo& action_info(MenuAction action);
// The action whose id is exactly the text (letter case counts).
std::optional<MenuAction> action_from_id(std::string_view id);

// Menu item ids are "menu:" followed by the action's id.
inline constexpr std::string_view menu_item_prefix = "menu:";
std::string menu_item_id(MenuAction action);
// The action of a menu item id, or none for ids outside the vocabulary.
std::optional<MenuAction> action_of_item(std::string_view item_id);

struct GroupState {
    bool is_root = false;
    bool is_bin = false;
    bool in_bin = false;
    friend bool operator==(const GroupState&, const GroupState&) = default;
};

struct EntryState {
    bool has_username = false;
    bool has_password = false;
    bool has_totp = false;
    bool has_url = false;
    bool in_bin = false;
    friend bool operator==(const EntryState&, const EntryState&) = default;
};

// The front-end's state; the default is the state the menu bar starts in.
struct MenuState {
    bool unlocked = false;
    bool dialog_open = false;
    bool searching = false;
    bool can_sync_now = false;
    std::optional<GroupState> group;
    std::optional<EntryState> entry;
    friend bool operator==(const MenuState&, const MenuState&) = default;
};

// Whether the action's items may be used in the state.
bool enabled(const MenuState& state, MenuAction action);

// One line of a menu: an action (with the action's label unless it has its own), or a separator.
struct MenuEntry {
    std::optional<MenuAction> action;
    std::string_view label = {};
    bool separator() const { return !action; }
};

struct MenuRecord {
    std::string_view label;
    std::vector<MenuEntry> entries;
};

// The five submenus of the menu bar, in order.
std::vector<MenuRecord> build_menu_bar();

enum class ContextKind : std::uint8_t { Entry, BinEntry, Group, NewEntry };

std::vector<MenuEntry> context_menu_entries(ContextKind kind);

}  // namespace tarnwick::app
