// The enabling rule, the routing of menu actions and the App's menu model.
#include "logic/menu.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using A = MenuAction;

// Flags without a parameter keep their defaults, so dialog_open and can_sync_now are false unless
// a test sets them afterwards.
MenuState unlocked_with(std::optional<GroupState> group, std::optional<EntryState> entry, bool searching = false)
{
    MenuState s;
    s.unlocked = true;
    s.searching = searching;
    s.group = group;
    s.entry = entry;
    return s;
}

TEST(MenuRule, LockedOffersOnlyDatabaseChoicesAndTheAlwaysItems)
{
    MenuState locked;
    // The index is cast straight to the enum, so menu_action_names must list its names in the
    // order of the enumerators. Walking the whole table means a newly added action fails here if
    // it is enabled while locked without being listed.
    for (std::size_t i = 0; i < menu_action_names.size(); ++i) {
        auto a = static_cast<A>(i);
        bool expect = a == A::About || a == A::Quit || a == A::CopyUsername || a == A::Preferences ||
                      a == A::SwitchDatabase || a == A::NewDatabase;
        EXPECT_EQ(enabled(locked, a), expect) << menu_action_names[i];
    }
}

TEST(MenuRule, ADialogDisablesAllButTheAlwaysItems)
{
    // Group and entry are both filled in, so the item actions have what they need and the dialog
    // is what turns them off. Preferences and the database choices go off as well, unlike in the
    // locked state.
    MenuState s = unlocked_with(GroupState{}, EntryState{true, true, true, true, false});
    s.dialog_open = true;
    for (std::size_t i = 0; i < menu_action_names.size(); ++i) {
        auto a = static_cast<A>(i);
        EXPECT_EQ(enabled(s, a), a == A::About || a == A::Quit || a == A::CopyUsername) << menu_action_names[i];
    }
}

TEST(MenuRule, ItemActionsFollowTheSelection)
{
    // The flags are positional. For a group they are is_root, is_bin, in_bin; for an entry they
    // are username, password, one-time password, URL, in the bin. The root can be renamed but not
    // moved or deleted. A new item needs a group outside the bin and no search, and restoring
    // needs an entry inside the bin.
    struct Case {
        MenuState state;
        A action;
        bool on;
    } cases[] = {
        {unlocked_with(GroupState{false, false, false}, {}), A::NewItem, true},
        {unlocked_with(GroupState{false, false, false}, {}, true), A::NewItem, false},
        {unlocked_with(GroupState{false, true, true}, {}), A::NewItem, false},
        {unlocked_with({}, {}), A::NewItem, false},
        {unlocked_with(GroupState{true, false, false}, {}), A::MoveGroup, false},
        {unlocked_with(GroupState{true, false, false}, {}), A::DeleteGroup, false},
        {unlocked_with(GroupState{true, false, false}, {}), A::RenameGroup, true},
        {unlocked_with(GroupState{false, false, false}, {}), A::DeleteGroup, true},
        {unlocked_with({}, EntryState{false, true, false, false, false}), A::CopyPassword, true},
        {unlocked_with({}, EntryState{false, false, false, false, false}), A::CopyPassword, false},
        {unlocked_with({}, EntryState{false, false, true, false, false}), A::CopyOneTimePassword, true},
        {unlocked_with({}, EntryState{false, false, false, false, true}), A::DuplicateItem, false},
        {unlocked_with({}, EntryState{false, false, false, false, true}), A::RestoreItem, true},
        {unlocked_with({}, EntryState{false, false, false, false, false}), A::RestoreItem, false},
        {unlocked_with({}, EntryState{false, false, false, true, false}), A::OpenUrl, true},
        {unlocked_with({}, EntryState{}), A::DeleteItem, true},
        {unlocked_with({}, {}), A::DeleteItem, false},
        {unlocked_with({}, {}), A::Export, false},
        {unlocked_with({}, {}), A::LockDatabase, true},
        {unlocked_with({}, {}), A::SyncNow, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enabled(c.state, c.action), c.on) << name_of(c.action);
}

TEST(MenuRouting, CopyUsernameBelongsToTheBrowserWhileUnlockedAndTheAppWhileLocked)
{
    MenuState locked, open = unlocked_with({}, {});
    // The open dialog is set on purpose: CopyUsername must still go to the browser, since being
    // unlocked decides the owner and a dialog does not change it.
    open.dialog_open = true;
    EXPECT_TRUE(should_run(Owner::App, A::CopyUsername, locked));
    EXPECT_FALSE(should_run(Owner::Browser, A::CopyUsername, locked));
    EXPECT_TRUE(should_run(Owner::Browser, A::CopyUsername, open));
    EXPECT_FALSE(should_run(Owner::App, A::CopyUsername, open));
    // Quit is enabled while locked, yet the App must not run it. Being enabled and being routed to
    // an owner are separate questions.
    EXPECT_FALSE(should_run(Owner::App, A::Quit, locked));
    EXPECT_TRUE(should_run(Owner::App, A::About, locked));
    EXPECT_FALSE(should_run(Owner::Browser, A::About, locked));
}

TEST(MenuRouting, CopyPlan)
{
    // An empty string and no string differ. The empty one counts as a given selection and yields
    // nothing to do even with both flags true; with nullopt and the second flag false, the third
    // flag decides whether the username is copied.
    EXPECT_EQ(std::get<CopyText>(copy_username_plan(std::string("sel"), true, true)).text, "sel");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(copy_username_plan(std::string(), true, true)));
    EXPECT_TRUE(std::holds_alternative<CopyUsername>(copy_username_plan(std::nullopt, false, true)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(copy_username_plan(std::nullopt, false, false)));
    EXPECT_FALSE(delete_allowed(true));
    EXPECT_TRUE(delete_allowed(false));
}

TEST(MenuModel, LockingDropsTheBrowserPieceAndDialogsNeverGoBelowZero)
{
    MenuModel m;
    m.report_unlocked(true);
    m.report_sync_possible(true);
    m.report_browser(BrowserPiece{true, GroupState{}, std::nullopt});
    EXPECT_TRUE(m.state().searching);
    EXPECT_TRUE(m.state().can_sync_now);
    // This close has no matching open. Were the count to drop to -1, the next dialog_opened()
    // would bring it just to 0 and the dialog would go unnoticed.
    m.dialog_closed();
    EXPECT_FALSE(m.state().dialog_open);
    m.dialog_opened();
    EXPECT_TRUE(m.state().dialog_open);
    m.dialog_closed();
    m.report_unlocked(false);
    // Comparing with a default state covers each flag at once. can_sync_now must be false again
    // too, although nobody reported that syncing had become impossible.
    EXPECT_EQ(m.state(), MenuState{});
}

TEST(MenuState, WireForm)
{
    MenuState s = unlocked_with(GroupState{true, false, false}, std::nullopt);
    // The comparison is textual, so member order is part of the contract. A missing entry is left
    // out altogether and not written as null.
    EXPECT_EQ(to_json(s).dump(), R"({"unlocked":true,"dialog_open":false,"searching":false,"can_sync_now":false,)"
                                 R"("group":{"is_root":true,"is_bin":false,"in_bin":false}})");
}

TEST(MenuState, ActionsDecodeByTheirWireNames)
{
    for (std::size_t i = 0; i < menu_action_names.size(); ++i) {
        // The decoded value must equal the position of its name, so a swapped pair in the table
        // fails even though both names still decode.
        auto r = decode_as<MenuAction>(Json(menu_action_names[i]));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(static_cast<std::size_t>(*r), i);
    }
    EXPECT_FALSE(decode_as<MenuAction>(Json("print")).ok());
}

TEST(BrowserPiece, ReadsTheSelection)
{
    // The sixth member of a GroupNode marks the recycle bin, so the child is the bin and the root
    // is not.
    GroupNode root{"r", "Root", {}, {}, 0, false, {GroupNode{"bin", "Bin", {}, {}, 0, true, {}}}};
    EntrySummary e;
    e.id = "e1";
    e.group_id = "bin";
    e.username = "";
    e.url = "https://x";
    e.has_password = true;
    // The query is two spaces, which does not count as searching, while "q" further down does. In
    // the same way an empty username is reported as no username.
    auto p = browser_piece(&root, std::string("bin"), &e, "  ");
    EXPECT_FALSE(p.searching);
    ASSERT_TRUE(p.group);
    EXPECT_TRUE(p.group->is_bin);
    EXPECT_TRUE(p.group->in_bin);
    ASSERT_TRUE(p.entry);
    EXPECT_FALSE(p.entry->has_username);
    EXPECT_TRUE(p.entry->has_url);
    EXPECT_TRUE(p.entry->in_bin);
    EXPECT_EQ(entry_context_kind(state_for_entry(MenuState{}, e, &root)), "bin-entry");
    // The bin itself gets no context menu kind, whereas an entry lying in it has a kind of its
    // own.
    EXPECT_EQ(group_context_kind(root.children[0]), std::nullopt);
    EXPECT_EQ(group_context_kind(root), "group");
    // An id that is not in the tree gives no group instead of an error, so a selection that
    // outlives its group simply leaves the group actions off.
    auto missing = browser_piece(&root, std::string("gone"), nullptr, "q");
    EXPECT_TRUE(missing.searching);
    EXPECT_FALSE(missing.group);
    EXPECT_FALSE(missing.entry);
}

} // namespace
} // namespace tarnwick::ui
