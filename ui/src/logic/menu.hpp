/*
 * Carries what the screens report through to a yes or no for each action. BrowserPiece is the
 * browser's share, MenuModel stores it beside the lock, dialog and sync flags, and MenuState is
 * the snapshot that enabled() and to_json read. An empty group or entry means there is none to act
 * on, so the rules test for presence before they read a flag. The snapshots compare by value,
 * member by member.
 */
#pragma once
// The page's side of the native menus: the actions, the state sent with menu_state and
// show_context_menu, the enabling rule shared with the back end, and the App's menu model.
#include "logic/json.hpp"
#include "logic/records.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::ui {

// The order is tied to menu_action_names, since name_of and decode_value turn these values into
// positions there. An action added or moved here must be added or moved there as well.
enum class MenuAction {
    NewItem, NewSshKey, Import, Export, About, Preferences, Quit, EditItem, CopyUsername, CopyPassword,
    CopyOneTimePassword, DuplicateItem, OpenItemInNewWindow, OpenUrl, MoveItem, DeleteItem, RestoreItem,
    NewGroup, RenameGroup, MoveGroup, DeleteGroup, SwitchDatabase, NewDatabase, LockDatabase, SyncNow,
    SyncSettings,
};

// One name for each enumerator. With a name too few this still compiles and the last element is an
// empty string; with one too many it does not.
inline constexpr std::array<std::string_view, 26> menu_action_names = {
    "new-item", "new-ssh-key", "import", "export", "about", "preferences", "quit", "edit-item",
    "copy-username", "copy-password", "copy-one-time-password", "duplicate-item",
    "open-item-in-new-window", "open-url", "move-item", "delete-item", "restore-item", "new-group",
    "rename-group", "move-group", "delete-group", "switch-database", "new-database", "lock-database",
    "sync-now", "sync-settings",
};

std::string_view name_of(MenuAction action);
void decode_value(const Json& j, MenuAction& out, std::string_view path, DecodeError& err);

struct GroupState {
    // As group_state fills them, in_bin is true for the bin itself as well as for the groups below
    // it.
    bool is_root = false, is_bin = false, in_bin = false;
    bool operator==(const GroupState&) const = default;
};

struct EntryState {
    // Only flags, so neither the user name nor the password goes out with the menu state.
    bool has_username = false, has_password = false, has_totp = false, has_url = false, in_bin = false;
    bool operator==(const EntryState&) const = default;
};

struct MenuState {
    bool unlocked = false, dialog_open = false, searching = false, can_sync_now = false;
    std::optional<GroupState> group;
    std::optional<EntryState> entry;
    bool operator==(const MenuState&) const = default;
};

Json to_json(const MenuState& state);

bool enabled(const MenuState& state, MenuAction action);

// Nobody marks the actions that enabled() refuses in every state.
enum class Owner { Browser, App, BackEnd, Nobody };
Owner owner(MenuAction action);
bool should_run(Owner who, MenuAction action, const MenuState& state);

struct BrowserPiece {
    bool searching = false;
    std::optional<GroupState> group;
    std::optional<EntryState> entry;
    bool operator==(const BrowserPiece&) const = default;
};

EntryState entry_state(const EntrySummary& summary, const GroupNode* root);
// `entry` is the selected entry's summary when its row is among those shown.
BrowserPiece browser_piece(const GroupNode* root, const std::optional<std::string>& selected_group,
                           const EntrySummary* entry, std::string_view query);
MenuState state_for_group(const MenuState& base, const GroupNode* root, const GroupNode& group);
MenuState state_for_entry(const MenuState& base, const EntrySummary& summary, const GroupNode* root);
std::string_view entry_context_kind(const MenuState& state);
std::optional<std::string_view> group_context_kind(const GroupNode& node);

// What copy-username copies: the highlighted text, the entry's user name, or nothing.
struct CopyText {
    std::string text;
};
struct CopyUsername {};
using CopyPlan = std::variant<std::monostate, CopyText, CopyUsername>;
CopyPlan copy_username_plan(const std::optional<std::string>& highlighted, bool dialog_open, bool has_username);

bool delete_allowed(bool text_field_focused);

// The App's menu model: what the open screens report, folded into one MenuState.
struct MenuModel {
    // A count, so that dialogs can be stacked: after two openings and one close it is 1, and
    // dialog_open stays true.
    std::uint32_t open_dialogs = 0;
    // Empty until a browser reports and again after a lock; state() then gives no group, no entry
    // and no search.
    std::optional<BrowserPiece> browser;
    bool unlocked = false;
    bool sync_possible = false;

    void report_unlocked(bool value);
    void report_sync_possible(bool value) { sync_possible = value; }
    void report_browser(std::optional<BrowserPiece> piece) { browser = std::move(piece); }
    void dialog_opened() { ++open_dialogs; }
    void dialog_closed()
    {
        // The count is unsigned: a close without an opening would wrap it from 0 to 4294967295 and
        // leave dialog_open true.
        if (open_dialogs > 0)
            --open_dialogs;
    }
    MenuState state() const;
};

} // namespace tarnwick::ui
