/*
 * Checks the table of menu actions and the functions that read it: ids, accelerators, the rule for
 * what is enabled, and the layout of the bar and the context menus. enabled_in runs the rule over
 * the whole table and returns a set, so a state's case fails on a missing action as well as on an
 * extra one. The states come from unlocked_with or from a default MenuState, and no application or
 * shell is started.
 */
#include "menu/menu_action.hpp"

#include <gtest/gtest.h>

#include <set>

#include "shell/accelerator.hpp"

namespace tarnwick::app {
namespace {

using enum MenuAction;

std::set<MenuAction> enabled_in(const MenuState& state)
{
    std::set<MenuAction> on;
    for (const MenuActionInfo& info : menu_actions())
        if (enabled(state, info.action))
            on.insert(info.action);
    return on;
}

// The initialiser goes by position: the two plain false values are the open dialog and the
// possible sync, which tests set by name afterwards.
MenuState unlocked_with(std::optional<GroupState> group, std::optional<EntryState> entry, bool searching = false)
{
    return MenuState{true, false, searching, false, group, entry};
}

TEST(MenuAction, IdsAreTheWireTextsInOrder)
{
    ASSERT_EQ(menu_actions().size(), 26u);
    // Each enum value equals its row number, so the table can be indexed by action.
    for (std::size_t i = 0; i < menu_actions().size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(menu_actions()[i].action), i);
    EXPECT_EQ(action_info(LockDatabase).id, "lock-database");
    EXPECT_EQ(menu_item_id(LockDatabase), "menu:lock-database");
    EXPECT_EQ(action_of_item("menu:lock-database"), LockDatabase);
    // The match is exact: other case, a missing prefix, the bare prefix or a trailing space gives
    // no action.
    for (const char* other : {"menu:Lock-Database", "menu:", "lock-database", "menu:lock-database "})
        EXPECT_EQ(action_of_item(other), std::nullopt) << other;
    EXPECT_EQ(action_info(Import).label, "Import\u2026");
}

TEST(MenuAction, AcceleratorsInGtkSyntax)
{
    const std::pair<MenuAction, const char*> cases[] = {
        {NewItem, "<Primary>n"},          {Preferences, "<Primary>comma"},
        {CopyPassword, "<Primary><Shift>c"}, {CopyOneTimePassword, "<Primary><Alt>c"},
        {DeleteItem, "<Primary>BackSpace"}, {SyncNow, "<Primary><Shift>s"},
        {NewSshKey, ""},
    };
    for (const auto& [action, gtk] : cases)
        EXPECT_EQ(gtk_accelerator(action_info(action).accelerator), gtk) << action_info(action).id;
    // An unknown modifier gives no accelerator at all, not a shortened one.
    EXPECT_EQ(gtk_accelerator("Hyper+X"), "");
}

TEST(MenuEnabled, InitialStateAndDialogsAndLocked)
{
    EXPECT_EQ(enabled_in(MenuState{}),
              (std::set{About, Quit, CopyUsername, Preferences, SwitchDatabase, NewDatabase}));
    // An entry with everything and a group are selected, yet the open dialog outweighs them.
    MenuState dialog = unlocked_with(GroupState{}, EntryState{true, true, true, true, false});
    dialog.dialog_open = true;
    EXPECT_EQ(enabled_in(dialog), (std::set{About, Quit, CopyUsername}));
}

TEST(MenuEnabled, TableOfStates)
{
    const EntryState full{true, true, true, true, false};
    const EntryState bare{false, false, false, false, false};
    const EntryState binned{true, true, false, false, true};
    const GroupState plain{false, false, false};
    const GroupState root{true, false, false};
    const GroupState in_bin{false, false, true};
    // What stays on in all the unlocked cases below; with() adds a case's own actions to it.
    const std::set<MenuAction> always{About, Quit, CopyUsername, Import, Preferences, SwitchDatabase,
                                      NewDatabase, LockDatabase, SyncSettings};
    auto with = [&](std::set<MenuAction> more) {
        more.insert(always.begin(), always.end());
        return more;
    };
    struct Case {
        const char* name;
        MenuState state;
        std::set<MenuAction> expected;
    };
    MenuState can_sync = unlocked_with(std::nullopt, std::nullopt);
    can_sync.can_sync_now = true;
    // Compare rows to see one rule at a time: the root loses MoveGroup and DeleteGroup, while a
    // group in the bin and a search both lose NewItem and NewSshKey. The binned entry loses
    // DuplicateItem, which even the bare entry has, and gains RestoreItem.
    const Case cases[] = {
        {"nothing selected", unlocked_with(std::nullopt, std::nullopt), with({})},
        {"can sync", can_sync, with({SyncNow})},
        {"plain group", unlocked_with(plain, std::nullopt),
         with({NewItem, NewSshKey, NewGroup, RenameGroup, MoveGroup, DeleteGroup})},
        {"root group", unlocked_with(root, std::nullopt), with({NewItem, NewSshKey, NewGroup, RenameGroup})},
        {"group in the bin", unlocked_with(in_bin, std::nullopt), with({NewGroup, RenameGroup, MoveGroup, DeleteGroup})},
        {"searching", unlocked_with(plain, std::nullopt, true), with({NewGroup, RenameGroup, MoveGroup, DeleteGroup})},
        {"full entry", unlocked_with(std::nullopt, full),
         with({EditItem, MoveItem, DeleteItem, CopyPassword, CopyOneTimePassword, OpenUrl, DuplicateItem})},
        {"bare entry", unlocked_with(std::nullopt, bare), with({EditItem, MoveItem, DeleteItem, DuplicateItem})},
        {"entry in the bin", unlocked_with(std::nullopt, binned),
         with({EditItem, MoveItem, DeleteItem, CopyPassword, RestoreItem})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enabled_in(c.state), c.expected) << c.name;
        EXPECT_FALSE(enabled(c.state, Export)) << c.name;
        EXPECT_FALSE(enabled(c.state, OpenItemInNewWindow)) << c.name;
    }
}

TEST(MenuLayout, BarAndContextMenus)
{
    const auto bar = build_menu_bar();
    ASSERT_EQ(bar.size(), 5u);
    EXPECT_EQ(bar[0].label, "File");
    EXPECT_EQ(bar[4].label, "Help");
    // Separators carry no action; the other entries must add up to the 26 rows of the table.
    std::size_t actions = 0;
    for (const MenuRecord& record : bar)
        for (const MenuEntry& entry : record.entries)
            actions += entry.separator() ? 0 : 1;
    EXPECT_EQ(actions, 26u);
    // Separators count here: the entry menu has eight actions and three separators.
    EXPECT_EQ(context_menu_entries(ContextKind::Entry).size(), 11u);
    const auto bin = context_menu_entries(ContextKind::BinEntry);
    ASSERT_EQ(bin.size(), 2u);
    EXPECT_EQ(bin[1].action, DeleteItem);
    EXPECT_EQ(bin[1].label, "Delete Permanently");
    EXPECT_EQ(context_menu_entries(ContextKind::Group).size(), 5u);
    EXPECT_EQ(context_menu_entries(ContextKind::NewEntry).size(), 2u);
}

}  // namespace
}  // namespace tarnwick::app
