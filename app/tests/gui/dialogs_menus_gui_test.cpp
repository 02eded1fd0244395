// The shell's native parts under Xvfb: the page's alert and confirm as message dialogs, the
// question dialogs and file choosers of the Shell seam, prompt windows where the display has no
// layer shell, and context menus whose items reach the menu listener and share the bar's state.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <optional>

#include "context/window_icon.hpp"
#include "shell/gtk/gtk_app_shell.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/page_scripts.hpp"
#include "support/gui_session.hpp"
#include "support/temp_dir.hpp"
#include "support/test_assets.hpp"

namespace tarnwick::app::gtk {
namespace {

using testing::pump_until;
using namespace std::chrono_literals;

// The one page every window here loads. It holds nothing but the script, so the query of a
// window's address (`?s=dialogs`, `?s=listen` or another value) decides what that window does.
constexpr std::string_view page_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>dialog page</title></head>
<body><script src="/test.js"></script></body></html>
)";

// Each scenario tells the test how far it got through the `report` command. `alert` and `confirm`
// stop the script until they are answered, so in the `dialogs` scenario the reports come in a
// fixed order: 1 is `ready`, 2 is sent after the alert closes, and 3 carries both confirm answers.
// In `listen` the first report is sent once `bridge.listen` has either succeeded (`refused` is
// null) or thrown, and later events add one report each.
constexpr std::string_view page_script = R"JS(
const bridge = window.__TARNWICK__;
const scenario = new URLSearchParams(location.search).get('s');
const report = (args) => bridge.invoke('report', args);
async function run() {
  if (scenario === 'dialogs') {
    await report({ ready: true });
    alert('Hello there');
    await report({ after_alert: true });
    const first = confirm('Really?');
    const second = confirm('Again?');
    await report({ confirmed: [first, second] });
  } else if (scenario === 'listen') {
    let refused = null;
    try {
      await bridge.listen('ping', (e) => report({ event: e.event }));
    } catch (error) {
      refused = String(error);
    }
    await report({ refused });
  } else {
    await report({ ready: true, focused: document.hasFocus() });
  }
}
run();
)JS";

// The toplevel windows of one GTK type that show now.
template <class Check>
std::vector<GtkWidget*> shown_windows(Check is_kind)
{
    // The pointers are borrowed from GTK: no reference is taken, so one is good only until its
    // window is destroyed. Hidden windows are left out.
    std::vector<GtkWidget*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next)
        if (is_kind(GTK_WIDGET(item->data)) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found.push_back(GTK_WIDGET(item->data));
    // Frees the list cells alone; the windows in them belong to GTK.
    g_list_free(all);
    return found;
}

GtkWidget* message_dialog_saying(std::string_view text)
{
    for (GtkWidget* dialog : shown_windows([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); })) {
        gchar* shown = nullptr;
        // `g_object_get` hands out a copy of the string, which has to be freed on both outcomes,
        // hence the comparison is kept in `same` before the early return.
        g_object_get(dialog, "text", &shown, nullptr);
        const bool same = shown && text == shown;
        g_free(shown);
        if (same)
            return dialog;
    }
    return nullptr;
}

GtkWidget* wait_message_dialog(std::string_view text)
{
    GtkWidget* dialog = nullptr;
    // The condition stores what it finds, so `dialog` holds the result of the last look: null
    // after ten seconds without a match. The result of `pump_until` is not needed, as callers
    // check the pointer.
    pump_until([&] { return (dialog = message_dialog_saying(text)) != nullptr; }, 10s);
    return dialog;
}

GtkWidget* wait_file_chooser()
{
    GtkWidget* chooser = nullptr;
    pump_until([&] {
        auto shown = shown_windows([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
        // Takes the first chooser found, so callers should have only one open at a time.
        chooser = shown.empty() ? nullptr : shown.front();
        return chooser != nullptr;
    }, 10s);
    return chooser;
}

// The labels of a message dialog's Cancel and OK buttons, those it has.
std::vector<std::string> button_labels(GtkWidget* dialog)
{
    // The order follows the loop, Cancel before OK, and not the place of the buttons on screen. A
    // response without a button gives null and adds nothing, so a dialog with OK alone yields
    // {"_OK"}. The underscore is GTK's mnemonic mark and is part of the label.
    std::vector<std::string> labels;
    for (const int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK})
        if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response))
            labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
    return labels;
}

std::vector<std::string> filter_names(GtkWidget* chooser)
{
    std::vector<std::string> names;
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    for (GSList* filter = filters; filter; filter = filter->next)
        names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(filter->data)));
    // The list is the caller's to free, while the filters in it stay with the chooser.
    g_slist_free(filters);
    return names;
}

// The context menu attached to the view that shows now, if any.
GtkWidget* mapped_menu_of(WebKitWebView* view)
{
    // This list is owned by GTK and must not be freed, unlike the lists from the other queries
    // here. A menu can stay attached after it has closed, so being mapped is what tells the open
    // one.
    for (GList* item = gtk_menu_get_for_attach_widget(GTK_WIDGET(view)); item; item = item->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            return GTK_WIDGET(item->data);
    return nullptr;
}

// All tests of the suite share one session, one shell and the records the hooks fill. Those
// records are not reset between tests: a test that opens a window uses a label of its own so its
// reports can be told apart, and a test that reads `menu_events` or `destroyed` clears it just
// before the action it checks.
class DialogsAndMenus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The session comes first, before anything that creates a window, and is deleted last.
        session = new testing::GuiSession();
        ShellHooks hooks;
        hooks.allow_navigation = [](std::string_view uri) { return uri.starts_with("tarnwick:"); };
        hooks.invoke = [](CommandCall call, CommandReply& reply) {
            // Any other command is left unhandled, with the reply untouched.
            if (call.name != "report")
                return false;
            reports.emplace_back(call.window, nlohmann::json::parse(call.args.view()));
            // The reply is JSON text. Resolving it is what lets the page's `await report(...)` go
            // on to its next step.
            reply.resolve(std::string("null"));
            return true;
        };
        hooks.on_menu_event = [](std::string_view id) { menu_events.emplace_back(id); };
        // Only the end of a window is recorded; every event gets the same answer, false.
        hooks.on_window_event = [](std::string_view label, WindowEvent event) {
            if (event == WindowEvent::Destroyed)
                destroyed.emplace_back(label);
            return false;
        };
        auto assets = testing::test_assets({
            {"/index.html", {"text/html", std::string(page_html), true}},
            {"/test.js", {"text/javascript", std::string(page_script)}},
        });
        // `s=idle` matches no named scenario, so the main window takes the script's last branch
        // and sends a single `ready` report.
        shell = new GtkShell("org.tarnwick.DialogsTest", std::move(assets), std::move(hooks),
                             WindowOptions{.label = "main", .page = "index.html?s=idle", .title = "main", .visible = true});
        ASSERT_TRUE(shell->start().has_value());
        app_shell = new GtkAppShell(*shell);
        // Waits for the main page's own report, so the first test starts with a page whose script
        // and command bridge work.
        ASSERT_TRUE(wait_report("main"));
    }

    static void TearDownTestSuite()
    {
        // Reverse order of creation, because `app_shell` was built on `*shell`. If the setup
        // stopped early, the pointers not yet set are null and deleting them does nothing.
        delete app_shell;
        delete shell;
        delete session;
    }

    // Returns the report number `count` of one window, counted from 1 since the suite began, or
    // nothing if it does not come in time. With `count` 3 it waits for three reports and returns
    // index 2. Reports are not used up, so asking again gives the same one. `count` must be at
    // least 1, as 0 would wrap the index.
    static std::optional<nlohmann::json> wait_report(const std::string& label, std::size_t count = 1)
    {
        auto of_label = [&] {
            std::vector<nlohmann::json> found;
            for (const auto& [window, args] : reports)
                if (window == label)
                    found.push_back(args);
            return found;
        };
        if (!pump_until([&] { return of_label().size() >= count; }))
            return std::nullopt;
        return of_label()[count - 1];
    }

    // Static members, so the hooks can reach the records without capturing anything and the
    // suite's setup can fill them without a test object.
    inline static testing::GuiSession* session = nullptr;
    inline static GtkShell* shell = nullptr;
    inline static GtkAppShell* app_shell = nullptr;
    // Window label and parsed arguments, in order of arrival across all windows.
    inline static std::vector<std::pair<std::string, nlohmann::json>> reports;
    inline static std::vector<std::string> menu_events;
    inline static std::vector<std::string> destroyed;
};

TEST_F(DialogsAndMenus, ThePagesAlertAndConfirmAreNativeDialogs)
{
    ASSERT_TRUE(shell->create_window(WindowOptions{.label = "dialogs", .page = "index.html?s=dialogs"}).has_value());
    // The `ready` report comes just before the alert, so a page that never loaded fails here and
    // not as a missing dialog.
    ASSERT_TRUE(wait_report("dialogs"));

    GtkWidget* alert = wait_message_dialog("Hello there");
    ASSERT_NE(alert, nullptr);
    // The title is the program's name, not the page's own title, "dialog page".
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(alert)), "Tarnwick");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(alert)), GTK_WINDOW(shell->native_window("dialogs")));
    EXPECT_EQ(button_labels(alert), std::vector<std::string>{"_OK"});
    gtk_dialog_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
    // The second report can only be sent once `alert` has returned, which shows that the response
    // let the page go on.
    ASSERT_TRUE(wait_report("dialogs", 2));
    EXPECT_EQ((*wait_report("dialogs", 2))["after_alert"], true);

    GtkWidget* first = wait_message_dialog("Really?");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(button_labels(first), (std::vector<std::string>{"_Cancel", "_OK"}));
    gtk_dialog_response(GTK_DIALOG(first), GTK_RESPONSE_OK);
    // The second question appears only after the first is answered, as the script waits inside
    // each `confirm`.
    GtkWidget* second = wait_message_dialog("Again?");
    ASSERT_NE(second, nullptr);
    // Closed by the window manager's close: no confirmation.
    gtk_dialog_response(GTK_DIALOG(second), GTK_RESPONSE_DELETE_EVENT);
    // Both answers arrive in one report: OK gives true, closing gives false, in the order asked.
    auto confirmed = wait_report("dialogs", 3);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ((*confirmed)["confirmed"], nlohmann::json::array({true, false}));
    shell->close_window("dialogs");
}

TEST_F(DialogsAndMenus, AMessageDialogAnswersItsChoiceOnce)
{
    // `response` is what the test sends to the dialog, `answer` what the callback must then
    // receive.
    struct Case {
        MessageDialog::Buttons buttons;
        int response;
        bool answer;
        std::vector<std::string> labels;
    };
    // Only OK means yes. Cancel and closing the window both answer false where there is a choice.
    const Case cases[] = {
        {MessageDialog::Buttons::OkCancel, GTK_RESPONSE_OK, true, {"_Cancel", "_OK"}},
        {MessageDialog::Buttons::OkCancel, GTK_RESPONSE_CANCEL, false, {"_Cancel", "_OK"}},
        {MessageDialog::Buttons::OkCancel, GTK_RESPONSE_DELETE_EVENT, false, {"_Cancel", "_OK"}},
        {MessageDialog::Buttons::Ok, GTK_RESPONSE_OK, true, {"_OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        // A list and not a single flag, so that a second call of the callback would show as a
        // second entry.
        std::vector<bool> answers;
        app_shell->message_dialog(MessageDialog{.title = "Delete Entry", .text = "Delete it for good?",
                                                .level = MessageDialog::Level::Warning, .buttons = c.buttons},
                                  [&](bool yes) { answers.push_back(yes); });
        GtkWidget* dialog = wait_message_dialog("Delete it for good?");
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Delete Entry");
        EXPECT_EQ(button_labels(dialog), c.labels);
        gtk_dialog_response(GTK_DIALOG(dialog), c.response);
        ASSERT_TRUE(pump_until([&] { return !answers.empty(); }));
        // Leaves time for an unwanted second answer to arrive before the list is compared.
        testing::pump_for(100ms);
        EXPECT_EQ(answers, std::vector<bool>{c.answer});
        // The next round uses the same text, so a dialog left open here would be mistaken for the
        // new one.
        EXPECT_EQ(message_dialog_saying("Delete it for good?"), nullptr) << "the dialog is gone";
    }
}

TEST_F(DialogsAndMenus, FileDialogsAnswerTheChosenPathOrNone)
{
    tarnwick::testing::TempDir folder;
    const std::filesystem::path existing = folder / "family.kdbx";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // chooser looks for it.
    std::ofstream(existing) << "x";

    // Shared by the three dialogs below, so the size to wait for goes 1, 2, 3 and each answer has
    // its own index.
    std::vector<std::optional<std::filesystem::path>> answers;
    app::FileDialog open{.mode = app::FileDialog::Mode::Open, .title = "Open Database",
                         .filters = {{"KeePass databases", {"kdbx"}}, {"All files", {"*"}}}};
    app_shell->file_dialog(open, [&](std::optional<std::filesystem::path> path) { answers.push_back(path); });
    GtkWidget* chooser = wait_file_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Open Database");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_EQ(filter_names(chooser), (std::vector<std::string>{"KeePass databases", "All files"}));
    ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), existing.c_str()));
    // The chooser loads the folder in the background, and the selection counts only once it can be
    // read back. Accepting before that could answer without the file.
    ASSERT_TRUE(pump_until([&] {
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        const bool ready = chosen && existing == chosen;
        g_free(chosen);
        return ready;
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0], existing);

    // A request with nothing filled in: it opens a file and gets the default title.
    app_shell->file_dialog(app::FileDialog{}, [&](std::optional<std::filesystem::path> path) { answers.push_back(path); });
    chooser = wait_file_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Open File");
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    // Cancelling still calls the callback, with no path, so a caller waiting for an answer is not
    // left hanging.
    ASSERT_TRUE(pump_until([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1], std::nullopt);

    // No title is given, so the one checked below is the default for saving.
    app::FileDialog save{.mode = app::FileDialog::Mode::Save, .suggested_name = "new.kdbx"};
    app_shell->file_dialog(save, [&](std::optional<std::filesystem::path> path) { answers.push_back(path); });
    chooser = wait_file_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save File");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(name, "new.kdbx");
    g_free(name);
    // The suggested name has no folder, so the answer is the chooser's current folder joined with
    // it. That folder holds only `family.kdbx`, so accepting `new.kdbx` raises no overwrite
    // question.
    ASSERT_TRUE(gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.path().c_str()));
    // The change of folder is also carried out in the background, so it gets a moment to settle
    // before the dialog is accepted.
    testing::pump_for(300ms);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers[2], folder / "new.kdbx");
}

TEST_F(DialogsAndMenus, APromptWindowWithoutLayerShellShowsAtItsSizeAboveTheOthers)
{
    // The rest checks the plain window used when there is no layer shell, so it would mean nothing
    // on a display that has one.
    ASSERT_FALSE(shell->layer_shell_supported()) << "an X display has no layer shell";
    ASSERT_TRUE(app_shell->create_window(app::WindowOptions{.label = "prompt-7", .page = "index.html?s=prompt",
                                                         .title = "Allow?", .prompt = true, .width = 520,
                                                         .height = 336})
                    .has_value());
    GtkWidget* window = shell->native_window("prompt-7");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window); }));
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));
    WebKitWebView* view = testing::web_view_of(window);
    ASSERT_NE(view, nullptr);
    // The size asked for is measured on the web view, not on the window around it, and is reached
    // only after layout, hence the wait.
    ASSERT_TRUE(pump_until([&] {
        return gtk_widget_get_allocated_width(GTK_WIDGET(view)) == 520 &&
               gtk_widget_get_allocated_height(GTK_WIDGET(view)) == 336;
    })) << gtk_widget_get_allocated_width(GTK_WIDGET(view)) << " x " << gtk_widget_get_allocated_height(GTK_WIDGET(view));
    // The GDK window exists only once the widget is realized, which the wait for mapping above has
    // ensured.
    GdkWindow* surface = gtk_widget_get_window(window);
    // The state is set by the window manager and reported back later, so it cannot be read right
    // after the window shows.
    ASSERT_TRUE(pump_until([&] { return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ABOVE) != 0; }, 5s))
        << "the prompt is kept above the other windows";
    ASSERT_TRUE(wait_report("prompt-7"));

    // Closed by the user before answering: the shell reports its end, which answers it as declined.
    destroyed.clear();
    // Asks for a close the way the title bar's button does, so the window goes through the same
    // handling as when a user closes it.
    gtk_window_close(GTK_WINDOW(window));
    ASSERT_TRUE(pump_until([&] { return !destroyed.empty(); }));
    EXPECT_EQ(destroyed, std::vector<std::string>{"prompt-7"});
    EXPECT_FALSE(app_shell->window_exists("prompt-7"));
}

TEST_F(DialogsAndMenus, AContextMenuShowsItsLinesAndAChoiceReachesTheMenuListener)
{
    // The bar gives the three ids their first state: Copy Password enabled, Delete Item disabled.
    // The context menu below uses the same ids with both states swapped.
    ASSERT_TRUE(app_shell->set_menu_bar({{"Edit",
                                          {{"menu:copy-username", "Copy Username", "CmdOrCtrl+C", true},
                                           {"menu:copy-password", "Copy Password", "CmdOrCtrl+Shift+C", true},
                                           {"menu:delete-item", "Delete Item", "CmdOrCtrl+Backspace", false}}}})
                    .has_value());
    shell->show_window("main");
    WebKitWebView* view = testing::web_view_of(shell->native_window("main"));
    ASSERT_NE(view, nullptr);
    // The menu is attached to the view and placed relative to it, so the view has to be on screen
    // first.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(view)); }));
    // The empty line is a separator. The last line keeps the id `menu:delete-item` under another
    // label, so the choice is later recognised by its id and not its text.
    const std::vector<MenuLine> lines = {
        {"menu:copy-username", "Copy Username", "CmdOrCtrl+C", true},
        {},
        {"menu:copy-password", "Copy Password", "CmdOrCtrl+Shift+C", false},
        {"menu:delete-item", "Delete Permanently", "CmdOrCtrl+Backspace", true},
    };
    ASSERT_TRUE(app_shell->popup_menu("main", lines, MenuPoint{120, 48.5}).has_value());

    GtkWidget* menu = nullptr;
    ASSERT_TRUE(pump_until([&] { return (menu = mapped_menu_of(view)) != nullptr; })) << "the menu shows in the window";
    std::vector<std::pair<std::string, bool>> shown;
    GtkWidget* permanently = nullptr;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* item = items; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        // A separator is itself a kind of menu item, so it has to be sorted out before the label
        // is read. It is noted as a dash with false to keep its place in the order.
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            shown.emplace_back("—", false);
            continue;
        }
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        shown.emplace_back(label ? label : "", gtk_widget_is_sensitive(widget));
        if (label && std::string_view(label) == "Delete Permanently")
            permanently = widget;
    }
    g_list_free(items);
    // The enabled states come from the lines passed to the popup, not from the bar: Copy Password
    // was enabled there and shows disabled here, and the delete line the reverse.
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{
                         {"Copy Username", true}, {"—", false}, {"Copy Password", false}, {"Delete Permanently", true}}));
    ASSERT_NE(permanently, nullptr);

    // One action stands behind the bar's item and the menu's: enabling the item enables the line shown.
    GtkWidget* copy_password = nullptr;
    // The `?:` operator turns a missing label into an empty string, since a string view must not
    // be built from null.
    GList* again = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* item = again; item; item = item->next)
        if (!GTK_IS_SEPARATOR_MENU_ITEM(item->data) &&
            std::string_view(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)) ?: "") == "Copy Password")
            copy_password = GTK_WIDGET(item->data);
    g_list_free(again);
    ASSERT_NE(copy_password, nullptr);
    // The call names only the id, yet the menu already open has to follow: its row was disabled
    // when shown and must become sensitive without a new popup.
    ASSERT_TRUE(app_shell->set_menu_item_enabled("menu:copy-password", true).has_value());
    EXPECT_TRUE(pump_until([&] { return gtk_widget_is_sensitive(copy_password); }));

    menu_events.clear();
    // Activates the row as choosing it would; its id must then reach the `on_menu_event` hook
    // exactly once.
    gtk_widget_activate(permanently);
    ASSERT_TRUE(pump_until([&] { return !menu_events.empty(); }));
    EXPECT_EQ(menu_events, std::vector<std::string>{"menu:delete-item"}) << "the same event as the bar's Delete Item";
    // Activating the widget directly does not close the menu. Left open, it could be found by
    // `mapped_menu_of` in a later test in place of that test's own menu.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
}

// A menu the page asks for without a point (a key press, a "▾" button) comes with no event of
// the pointer: it opens where the pointer is over the view, and its rows can be chosen.
TEST_F(DialogsAndMenus, AContextMenuWithoutAPointOpensAtThePointer)
{
    shell->show_window("main");
    WebKitWebView* view = testing::web_view_of(shell->native_window("main"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(view)); }));
    // The empty string means no shortcut, and `std::nullopt` is the missing point this test is
    // about.
    ASSERT_TRUE(app_shell->popup_menu("main", {{"menu:copy-username", "Copy Username", "", true}}, std::nullopt)
                    .has_value());
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(pump_until([&] { return (menu = mapped_menu_of(view)) != nullptr; }, 5s)) << "the menu shows in the window";
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    ASSERT_NE(items, nullptr);
    // The menu has one line, so its first child is the row. Freeing the list does not affect the
    // row, which belongs to the menu.
    GtkWidget* row = GTK_WIDGET(items->data);
    g_list_free(items);
    // Drops choices recorded by earlier tests, so that the wait below cannot end on an old one.
    menu_events.clear();
    gtk_widget_activate(row);
    ASSERT_TRUE(pump_until([&] { return !menu_events.empty(); }));
    EXPECT_EQ(menu_events, std::vector<std::string>{"menu:copy-username"});
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
}

// A prompt window's page may not listen to events and gets none; the auxiliary windows named in
// the context's capabilities may.
TEST_F(DialogsAndMenus, PromptWindowsCannotListenToEventsWhereOtherWindowsCan)
{
    // `listens` is the expected outcome: whether `bridge.listen` succeeds and events then arrive.
    struct Case {
        std::string label;
        bool prompt;
        bool listens;
    };
    for (const Case& c : {Case{"prompt-9", true, false}, Case{"preferences", false, true}}) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(app_shell->create_window(app::WindowOptions{.label = c.label, .page = "index.html?s=listen",
                                                             .title = c.label, .prompt = c.prompt, .width = 400,
                                                             .height = 300})
                        .has_value());
        // This report is sent after the attempt to listen is over, so the events below cannot be
        // sent too early and be missed.
        const auto answered = wait_report(c.label);
        ASSERT_TRUE(answered);
        // Null means the page was allowed to listen; otherwise the error must be exactly the
        // shell's refusal text.
        EXPECT_EQ((*answered)["refused"],
                  c.listens ? nlohmann::json(nullptr) : nlohmann::json(std::string(listen_refused_text)));
        // One event is aimed at this window and one goes to all, so a listening page reports
        // twice, which is the 2 expected below, and a prompt must report neither.
        shell->emit_to(c.label, "ping", "null");
        shell->emit("ping", "null");
        // That no event comes cannot be waited for as a condition, so a fixed time has to pass
        // before counting.
        testing::pump_for(700ms);
        std::size_t events = 0;
        // The first report of the window carries `refused` and no `event`, so it is not counted.
        for (const auto& [window, args] : reports)
            if (window == c.label && args.contains("event"))
                ++events;
        EXPECT_EQ(events, c.listens ? 2u : 0u);
        ASSERT_TRUE(app_shell->close_window(c.label).has_value());
    }
}

// Windows that set no icon show the built-in one.
TEST_F(DialogsAndMenus, WindowsShowTheBuiltInIcon)
{
    // The list is the caller's to free but the icons in it are not, so it is released only after
    // the last use of the first icon.
    GList* icons = gtk_window_get_default_icon_list();
    ASSERT_NE(icons, nullptr);
    auto* icon = GDK_PIXBUF(icons->data);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), window_icon_size);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), window_icon_size);
    // The comparison below takes four bytes per pixel; without alpha the icon would have three and
    // the rows would not line up.
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    const auto expected = window_icon_rgba();
    // 4096 bytes at four per pixel are 1024 pixels, a square of 32 by 32. Checked first so the
    // loop cannot read past the end.
    ASSERT_EQ(expected.size(), 4096u);
    const guchar* pixels = gdk_pixbuf_read_pixels(icon);
    // Rows in a pixbuf may be padded, while the expected bytes are packed, so they are compared
    // row by row. Row 2, for instance, starts at byte 2 * 32 * 4 = 256 of the expected data but at
    // `2 * stride` in the pixbuf.
    const int stride = gdk_pixbuf_get_rowstride(icon);
    bool same = true;
    for (int y = 0; y < window_icon_size; ++y)
        same = same && std::equal(expected.begin() + y * window_icon_size * 4,
                                  expected.begin() + (y + 1) * window_icon_size * 4, pixels + y * stride);
    EXPECT_TRUE(same);
    g_list_free(icons);
    // An icon set on the window itself would take precedence over the default list checked above.
    EXPECT_EQ(gtk_window_get_icon(GTK_WINDOW(shell->native_window("main"))), nullptr)
        << "the main window sets none of its own, so the default shows";
}

}  // namespace
}  // namespace tarnwick::app::gtk
