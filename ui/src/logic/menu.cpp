/*
 * Decides which menu actions are open, which part of the program carries each one out, and what
 * state goes with a menu. The browser's selection and search text are folded into a BrowserPiece;
 * MenuModel keeps the latest one, and state() joins it with the lock, dialog and sync flags.
 * enabled() judges an action from that MenuState alone, and should_run() adds the owner, so that
 * an action offered to several owners is accepted by one at most. A context menu starts from a
 * base state and puts the row it was opened on in place of the selection.
 */
#include "logic/menu.hpp"

#include "logic/format.hpp"

namespace tarnwick::ui {

// Indexes the name table by the enum's value without a range check, so `action` must be one of the
// enumerators.
std::string_view name_of(MenuAction action)
{
    return menu_action_names[static_cast<std::size_t>(action)];
}

// The position of the name gives the action: "quit" stands at index 6, which is MenuAction::Quit.
// On a failure `out` keeps the value it had.
void decode_value(const Json& j, MenuAction& out, std::string_view path, DecodeError& err)
{
    std::string name;
    decode_value(j, name, path, err);
    if (err.failed())
        return;
    for (std::size_t i = 0; i < menu_action_names.size(); ++i)
        if (menu_action_names[i] == name) {
            out = static_cast<MenuAction>(i);
            return;
        }
    err.fail("unknown variant `" + name + "`");
}

Json to_json(const MenuState& s)
{
    Json j = Json::object();
    j.set("unlocked", s.unlocked);
    j.set("dialog_open", s.dialog_open);
    j.set("searching", s.searching);
    j.set("can_sync_now", s.can_sync_now);
    // With no group or no entry the key is left out altogether; no null is written for it.
    if (s.group) {
        j.set("group", Json::object({{"is_root", s.group->is_root},
                                     {"is_bin", s.group->is_bin},
                                     {"in_bin", s.group->in_bin}}));
    }
    if (s.entry) {
        j.set("entry", Json::object({{"has_username", s.entry->has_username},
                                     {"has_password", s.entry->has_password},
                                     {"has_totp", s.entry->has_totp},
                                     {"has_url", s.entry->has_url},
                                     {"in_bin", s.entry->in_bin}}));
    }
    return j;
}

bool enabled(const MenuState& s, MenuAction a)
{
    using A = MenuAction;
    // These come before the dialog and lock checks. copy-username stays open even under a dialog
    // because copy_username_plan may still find highlighted text to copy there.
    if (a == A::About || a == A::Quit || a == A::CopyUsername)
        return true;
    if (s.dialog_open)
        return false;
    // While locked, no group or entry action passes, whatever the state still holds, so the cases
    // below can take an unlocked database for granted.
    if (!s.unlocked)
        return a == A::Preferences || a == A::SwitchDatabase || a == A::NewDatabase;
    const bool group = s.group.has_value();
    const bool entry = s.entry.has_value();
    switch (a) {
    case A::NewItem:
    // A search turns these off even with a group selected. A group in the bin does too, and the
    // bin itself counts as in it.
    case A::NewSshKey: return !s.searching && group && !s.group->in_bin;
    case A::Import:
    case A::Preferences:
    case A::SwitchDatabase:
    case A::NewDatabase:
    case A::LockDatabase:
    case A::SyncSettings: return true;
    case A::Export:
    case A::OpenItemInNewWindow: return false;
    case A::EditItem:
    case A::MoveItem:
    case A::DeleteItem: return entry;
    case A::CopyPassword: return entry && s.entry->has_password;
    case A::CopyOneTimePassword: return entry && s.entry->has_totp;
    // Duplicate and restore split on in_bin: an entry in the bin can be restored but not
    // duplicated, and one outside it the reverse.
    case A::DuplicateItem: return entry && !s.entry->in_bin;
    case A::OpenUrl: return entry && s.entry->has_url;
    case A::RestoreItem: return entry && s.entry->in_bin;
    case A::NewGroup:
    case A::RenameGroup: return group;
    case A::MoveGroup:
    case A::DeleteGroup: return group && !s.group->is_root;
    case A::SyncNow: return s.can_sync_now;
    // About, Quit and CopyUsername have no case here because they returned at the top.
    default: return false;
    }
}

Owner owner(MenuAction a)
{
    using A = MenuAction;
    switch (a) {
    case A::Import:
    case A::About:
    case A::Preferences:
    case A::SwitchDatabase:
    case A::NewDatabase:
    case A::LockDatabase:
    case A::SyncNow:
    case A::SyncSettings: return Owner::App;
    case A::Quit: return Owner::BackEnd;
    case A::Export:
    case A::OpenItemInNewWindow: return Owner::Nobody;
    // copy-username belongs to the browser while unlocked and to the App while locked; should_run
    // decides it from the state.
    default: return Owner::Browser;
    }
}

bool should_run(Owner who, MenuAction action, const MenuState& state)
{
    // Neither owner() nor enabled() is asked for this action; the lock state alone picks between
    // Browser and App.
    if (action == MenuAction::CopyUsername)
        return (who == Owner::Browser && state.unlocked) || (who == Owner::App && !state.unlocked);
    return owner(action) == who && enabled(state, action);
}

EntryState entry_state(const EntrySummary& summary, const GroupNode* root)
{
    EntryState e;
    e.has_username = summary.username && !summary.username->empty();
    // A user name that is present but empty counts as none; the URL is treated alike, which keeps
    // open-url off for an empty one.
    e.has_password = summary.has_password;
    e.has_totp = summary.has_totp;
    e.has_url = summary.url && !summary.url->empty();
    // An entry is in the bin when its group is the bin or lies below it. Without a tree the answer
    // is false.
    e.in_bin = root && under_bin(*root, summary.group_id);
    return e;
}

namespace {

GroupState group_state(const GroupNode& root, const GroupNode& node)
{
    return GroupState{node.id == root.id, node.is_recycle_bin, under_bin(root, node.id)};
}

} // namespace

BrowserPiece browser_piece(const GroupNode* root, const std::optional<std::string>& selected_group,
                           const EntrySummary* entry, std::string_view query)
{
    BrowserPiece p;
    // Trimmed first, so a query of spaces alone does not count as a search.
    p.searching = !trim(query).empty();
    // A selected id that is no longer in the tree leaves the group empty, which disables the group
    // actions.
    if (root && selected_group)
        if (const GroupNode* node = find_group(*root, *selected_group))
            p.group = group_state(*root, *node);
    if (entry)
        p.entry = entry_state(*entry, root);
    return p;
}

MenuState state_for_group(const MenuState& base, const GroupNode* root, const GroupNode& group)
{
    // Built afresh, not copied: searching stays false and entry empty, so new-item can be enabled
    // on a group clicked during a search.
    MenuState s;
    s.unlocked = base.unlocked;
    s.dialog_open = base.dialog_open;
    s.can_sync_now = base.can_sync_now;
    if (root && find_group(*root, group.id))
        s.group = group_state(*root, group);
    return s;
}

MenuState state_for_entry(const MenuState& base, const EntrySummary& summary, const GroupNode* root)
{
    // The base's group and searching are kept; only the selected entry gives way to the one
    // clicked.
    MenuState s = base;
    s.entry = entry_state(summary, root);
    return s;
}

std::string_view entry_context_kind(const MenuState& state)
{
    return state.entry && state.entry->in_bin ? "bin-entry" : "entry";
}

std::optional<std::string_view> group_context_kind(const GroupNode& node)
{
    if (node.is_recycle_bin)
        return std::nullopt;
    return "group";
}

CopyPlan copy_username_plan(const std::optional<std::string>& highlighted, bool dialog_open, bool has_username)
{
    // Highlighted text wins over the entry's user name, and it is the only thing copied while a
    // dialog is open.
    if (highlighted && !highlighted->empty())
        return CopyText{*highlighted};
    if (dialog_open)
        return std::monostate{};
    if (has_username)
        return CopyUsername{};
    return std::monostate{};
}

bool delete_allowed(bool text_field_focused)
{
    return !text_field_focused;
}

void MenuModel::report_unlocked(bool value)
{
    unlocked = value;
    // The selection belongs to the database just locked; kept, it would show up in state() after
    // the lock.
    if (!value)
        browser.reset();
}

MenuState MenuModel::state() const
{
    MenuState s;
    s.unlocked = unlocked;
    s.dialog_open = open_dialogs != 0;
    s.searching = browser && browser->searching;
    // sync_possible may stay true across a lock, so it counts only together with unlocked.
    s.can_sync_now = unlocked && sync_possible;
    if (browser) {
        s.group = browser->group;
        s.entry = browser->entry;
    }
    return s;
}

} // namespace tarnwick::ui
