// The menu commands on the recording shell: the bar's items follow the front-end's state, and a
// context menu shows its kind's lines, enabled by the same rule, where it was asked for.

#include "commands/menu_commands.hpp"

#include <gtest/gtest.h>

#include <set>

#include "menu/menu_bar.hpp"
#include "support/app_fixture.hpp"

namespace tarnwick::app {
namespace {

using testing::AppFixture;

// "group" and "entry" may be left out of a state, which means that nothing is selected.
constexpr std::string_view locked = R"({"unlocked": false, "dialog_open": false, "searching": false, "can_sync_now": false})";
constexpr std::string_view locked_dialog =
    R"({"unlocked": false, "dialog_open": true, "searching": false, "can_sync_now": false})";

// Pastes the selection in just before the closing brace, so it must be empty or begin with a
// comma, as the constants below do. Two can be joined: an_entry followed by the_root gives a state
// with both an entry and a group.
std::string unlocked_state(std::string_view selection, bool dialog_open = false, bool searching = false)
{
    return std::string(R"({"unlocked": true, "dialog_open": )") + (dialog_open ? "true" : "false") +
           R"(, "searching": )" + (searching ? "true" : "false") + R"(, "can_sync_now": false)" +
           std::string(selection) + "}";
}

constexpr std::string_view an_entry =
    R"(, "entry": {"has_username": true, "has_password": true, "has_totp": false, "has_url": true, "in_bin": false})";
// It has a one-time code but no URL and lies in the bin, the reverse of an_entry in all three.
constexpr std::string_view a_bin_entry =
    R"(, "entry": {"has_username": true, "has_password": true, "has_totp": true, "has_url": false, "in_bin": true})";
constexpr std::string_view the_root = R"(, "group": {"is_root": true, "is_bin": false, "in_bin": false})";

// GoogleTest builds a new object for each test, so calls, popups and the bar recorded by the shell
// do not carry over. Commands go in through fixture.call, and the tests read the outcome back from
// fixture.shell.
class MenuCommands : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can count on a bar being
    // there.
    void SetUp() override { ASSERT_TRUE(install_menu_bar(fixture.app).has_value()); }

    // Reads the bar the shell holds, not the state that was sent, so it shows what the
    // set_menu_item_enabled calls really did. The set makes the order of columns irrelevant.
    std::set<std::string> enabled_bar_items() const
    {
        std::set<std::string> on;
        for (const MenuColumn& column : fixture.shell.menu_bar())
            for (const MenuLine& line : column.lines)
                if (!line.separator() && line.enabled)
                    on.insert(line.id);
        return on;
    }

    // Builds the arguments by hand, runs the command and returns the newest popup. state is a
    // whole object, and at must bring its own leading comma, as in , "at": [120, 48.5]. The checks
    // are EXPECT because ASSERT returns without a value and so needs a function that returns void.
    testing::RecordingShell::Popup show(std::string_view kind, std::string_view state, std::string_view at = "")
    {
        const std::string args = std::string(R"({"kind": ")") + std::string(kind) + R"(", "state": )" +
                                 std::string(state) + std::string(at) + "}";
        const auto result = fixture.call("show_context_menu", args);
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.json, "null");
        const auto popups = fixture.shell.popups();
        if (popups.empty()) {
            ADD_FAILURE() << "no menu popped up";
            return {};
        }
        return popups.back();
    }

    // Reduces a menu to labels and enabled flags. A separator becomes {"—", false}, so its place
    // in the order is checked too.
    static std::vector<std::pair<std::string, bool>> lines_of(const testing::RecordingShell::Popup& popup)
    {
        std::vector<std::pair<std::string, bool>> lines;
        for (const MenuLine& line : popup.lines)
            lines.emplace_back(line.separator() ? "—" : line.label, !line.separator() && line.enabled);
        return lines;
    }

    AppFixture fixture;
};

TEST_F(MenuCommands, TheBarStartsWithTheInitialStateAndIsRegistered)
{
    const auto bar = fixture.shell.menu_bar();
    ASSERT_EQ(bar.size(), 5u);
    EXPECT_EQ(bar[0].label, "File");
    EXPECT_EQ(bar[4].label, "Help");
    EXPECT_EQ(enabled_bar_items(), (std::set<std::string>{"menu:about", "menu:quit", "menu:copy-username",
                                                          "menu:preferences", "menu:switch-database",
                                                          "menu:new-database"}));
    const auto registered = fixture.app.states().try_state<MenuBar>();
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->items.size(), 26u) << "every action has one item in the bar";
    EXPECT_EQ(registered->items.front(), (std::pair<MenuAction, std::string>{MenuAction::NewItem, "menu:new-item"}));
    EXPECT_EQ(bar[1].lines[3], (MenuLine{"menu:copy-password", "Copy Password", "CmdOrCtrl+Shift+C", false}));

    // A second registration leaves the first in place.
    manage_menu_bar(fixture.app, MenuBar{});
    // Comparing addresses shows that the first object is still there and has not been replaced by
    // the empty MenuBar.
    EXPECT_EQ(fixture.app.states().try_state<MenuBar>(), registered);
}

TEST_F(MenuCommands, MenuStateEnablesTheBarByTheRule)
{
    // Entry and group are selected together and their actions add up: nine that an unlocked state
    // has anyway, four from the root group and six from the entry, nineteen in all. Move Group and
    // Delete Group are missing because of the root, Copy One-Time Password because the entry has
    // no code.
    ASSERT_TRUE(fixture.call("menu_state", R"({"state": )" + unlocked_state(std::string(an_entry) + std::string(the_root)) + "}").ok);
    EXPECT_EQ(enabled_bar_items(),
              (std::set<std::string>{"menu:about", "menu:quit", "menu:copy-username", "menu:preferences",
                                     "menu:switch-database", "menu:new-database", "menu:import", "menu:lock-database",
                                     "menu:sync-settings", "menu:new-item", "menu:new-ssh-key", "menu:edit-item",
                                     "menu:move-item", "menu:delete-item", "menu:copy-password", "menu:open-url",
                                     "menu:duplicate-item", "menu:new-group", "menu:rename-group"}));

    // The way back matters as much: thirteen of the nineteen items must now be disabled again,
    // which a command that only ever enables would miss.
    const auto result = fixture.call("menu_state", std::string(R"({"state": )") + std::string(locked) + "}");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.json, "null");
    EXPECT_EQ(enabled_bar_items(), (std::set<std::string>{"menu:about", "menu:quit", "menu:copy-username",
                                                          "menu:preferences", "menu:switch-database",
                                                          "menu:new-database"}));

    ASSERT_TRUE(fixture.call("menu_state", std::string(R"({"state": )") + std::string(locked_dialog) + "}").ok);
    EXPECT_EQ(enabled_bar_items(), (std::set<std::string>{"menu:about", "menu:quit", "menu:copy-username"}));
}

TEST_F(MenuCommands, AnItemThatCannotBeGreyedIsSkippedAndTheRestFollow)
{
    // Only the next call fails. The count of 26 below includes it, so the update goes on past the
    // failure, and the command still reports success.
    fixture.shell.fail_next("set_menu_item_enabled", "no such item");
    const auto result = fixture.call("menu_state", R"({"state": )" + unlocked_state(an_entry) + "}");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(fixture.shell.calls_named("set_menu_item_enabled").size(), 26u);
    EXPECT_TRUE(enabled_bar_items().contains("menu:delete-item"));
}

TEST_F(MenuCommands, AnEntryMenuWithADialogOpenLeavesOnlyCopyUsername)
{
    const auto popup = show("entry", unlocked_state(an_entry, true));
    EXPECT_EQ(popup.label, "main");
    // Lines that cannot be used are kept and disabled, so the menu still has its eleven lines.
    EXPECT_EQ(lines_of(popup), (std::vector<std::pair<std::string, bool>>{
                                   {"Edit Item", false}, {"—", false}, {"Copy Username", true},
                                   {"Copy Password", false}, {"Copy One-Time Password", false}, {"—", false},
                                   {"Duplicate Item", false}, {"Open URL", false}, {"Move Item\u2026", false},
                                   {"—", false}, {"Delete Item", false}}));
    // The bar shows the same state.
    EXPECT_EQ(enabled_bar_items(), (std::set<std::string>{"menu:about", "menu:quit", "menu:copy-username"}));
}

TEST_F(MenuCommands, AnEntryMenuCarriesTheBarsIdsAndAccelerators)
{
    const auto popup = show("entry", unlocked_state(an_entry));
    ASSERT_EQ(popup.lines.size(), 11u);
    // Equal ids mean that a choice in the context menu reaches the same action as the bar's item.
    // Index 3 follows Edit Item, a separator and Copy Username.
    EXPECT_EQ(popup.lines[3], (MenuLine{"menu:copy-password", "Copy Password", "CmdOrCtrl+Shift+C", true}));
    EXPECT_EQ(popup.lines[4].enabled, false) << "the entry has no one-time code";
    EXPECT_EQ(popup.lines[10], (MenuLine{"menu:delete-item", "Delete Item", "CmdOrCtrl+Backspace", true}));
}

TEST_F(MenuCommands, BinEntryMenusFollowTheSelection)
{
    auto popup = show("bin-entry", unlocked_state(a_bin_entry));
    EXPECT_EQ(lines_of(popup),
              (std::vector<std::pair<std::string, bool>>{{"Restore Item", true}, {"Delete Permanently", true}}));
    EXPECT_EQ(popup.lines[1].id, "menu:delete-item") << "the same choice as the bar's Delete Item";
    // Without a selected entry both lines remain but are disabled: the kind picks the lines, the
    // state only whether they are enabled.
    popup = show("bin-entry", unlocked_state(""));
    EXPECT_EQ(lines_of(popup),
              (std::vector<std::pair<std::string, bool>>{{"Restore Item", false}, {"Delete Permanently", false}}));
}

TEST_F(MenuCommands, TheRootGroupCanBeNeitherMovedNorDeleted)
{
    const auto popup = show("group", unlocked_state(the_root));
    EXPECT_EQ(lines_of(popup), (std::vector<std::pair<std::string, bool>>{{"New Group", true},
                                                                         {"Rename Group\u2026", true},
                                                                         {"Move Group\u2026", false},
                                                                         {"—", false},
                                                                         {"Delete Group", false}}));
}

TEST_F(MenuCommands, NewEntriesCannotBeMadeWhileSearching)
{
    const auto popup = show("new-entry", unlocked_state(the_root, false, true));
    EXPECT_EQ(lines_of(popup),
              (std::vector<std::pair<std::string, bool>>{{"New Password", false}, {"New SSH Key", false}}));
    // The same group without the search, which shows that the search alone disabled the lines.
    const auto not_searching = show("new-entry", unlocked_state(the_root));
    EXPECT_EQ(lines_of(not_searching),
              (std::vector<std::pair<std::string, bool>>{{"New Password", true}, {"New SSH Key", true}}));
}

TEST_F(MenuCommands, AMenuOpensAtThePointGivenOrAtThePointer)
{
    struct Case {
        std::string_view at;
        std::optional<MenuPoint> expected;
    };
    // A missing at and a null at both come out as no point, which stands for the pointer.
    // Integers, fractions and exponents are all taken, 1e2 as 100, and a negative coordinate is
    // passed on unchanged.
    const Case cases[] = {
        {R"(, "at": [120, 48.5])", MenuPoint{120, 48.5}},
        {R"(, "at": [-3, 1e2])", MenuPoint{-3, 100}},
        {"", std::nullopt},
        {R"(, "at": null)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at));
        EXPECT_EQ(show("group", unlocked_state(the_root), c.at).at, c.expected);
    }
}

TEST_F(MenuCommands, ArgumentsThatDoNotDecodeAreRefusedBeforeAnythingChanges)
{
    struct Case {
        std::string args;
        std::string error;
    };
    const std::string state = unlocked_state(an_entry);
    // Apart from the row that gives both kind and state a wrong type, a row spoils one argument.
    // The message names the argument and the command, then the reason; for a field deep inside,
    // such as the entry's in_bin, the argument named is still state.
    const Case cases[] = {
        {R"({"kind": "group", "state": )" + state + R"(, "at": [1]})",
         "invalid args `at` for command `show_context_menu`: invalid length 1, expected a tuple of size 2"},
        {R"({"kind": "group", "state": )" + state + R"(, "at": [1, 2, 3]})",
         "invalid args `at` for command `show_context_menu`: invalid length 3, expected a tuple of size 2"},
        {R"({"kind": "group", "state": )" + state + R"(, "at": ["1", 2]})",
         "invalid args `at` for command `show_context_menu`: invalid type: a string, expected f64"},
        {R"({"kind": "group", "state": )" + state + R"(, "at": {"x": 1}})",
         "invalid args `at` for command `show_context_menu`: invalid type: a map, expected a tuple of size 2"},
        {R"({"kind": "Entry", "state": )" + state + "}",
         "invalid args `kind` for command `show_context_menu`: unknown variant `Entry`, expected one of `entry`, "
         "`bin-entry`, `group`, `new-entry`"},
        // The kind is decoded first.
        {R"({"kind": 1, "state": 2})", "invalid args `kind` for command `show_context_menu`: invalid type: integer "
                                       "`1`, expected variant identifier"},
        {R"({"kind": "entry", "state": {"unlocked": true, "dialog_open": false, "searching": false}})",
         "invalid args `state` for command `show_context_menu`: missing field `can_sync_now`"},
        {R"({"kind": "entry", "state": )" +
             unlocked_state(R"(, "entry": {"has_username": true, "has_password": true, "has_totp": true, "has_url": true})") +
             "}",
         "invalid args `state` for command `show_context_menu`: missing field `in_bin`"},
        {R"({"kind": "entry", "state": )" + unlocked_state(R"(, "group": {"is_root": 1, "is_bin": false, "in_bin": false})") + "}",
         "invalid args `state` for command `show_context_menu`: invalid type: integer `1`, expected a boolean"},
        {R"({"kind": "entry", "state": null})", "invalid args `state` for command `show_context_menu`: invalid type: "
                                                "null, expected struct MenuState"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Forgets earlier calls, so the check that no item was enabled or disabled covers this row
        // alone.
        fixture.shell.clear_calls();
        const auto result = fixture.call("show_context_menu", c.args);
        ASSERT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(fixture.shell.calls_named("set_menu_item_enabled").empty());
        EXPECT_TRUE(fixture.shell.popups().empty());
    }
    // The four flags in their order are still not a state: the object form is required, in
    // menu_state as well.
    const auto result = fixture.call("menu_state", R"({"state": [true, false, false, false]})");
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.error, "invalid args `state` for command `menu_state`: invalid type: a sequence, expected struct "
                            "MenuState");
}

TEST_F(MenuCommands, AMenuThatCannotShowRejectsTheCallWithTheBarAlreadyUpdated)
{
    // The failure is set for the popup alone. The bar is updated before the menu is shown and is
    // not put back when showing fails, so Edit Item stays enabled although the call is rejected.
    fixture.shell.fail_next("popup_menu", "no window labelled main");
    const auto result = fixture.call("show_context_menu", R"({"kind": "entry", "state": )" + unlocked_state(an_entry) + "}");
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.error, "no window labelled main");
    EXPECT_TRUE(enabled_bar_items().contains("menu:edit-item"));
}

TEST_F(MenuCommands, AMenuNeedsTheWindowThatAskedForIt)
{
    // The arguments are valid; only the calling window, the last parameter, is missing, and that
    // is enough to refuse the menu.
    const auto result = fixture.call("show_context_menu", R"({"kind": "group", "state": )" + unlocked_state("") + "}",
                                     std::nullopt);
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.error, "current webview is not a WebviewWindow");
    EXPECT_TRUE(fixture.shell.popups().empty());
}

}  // namespace
}  // namespace tarnwick::app
