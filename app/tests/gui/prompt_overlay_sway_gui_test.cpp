// Prompt windows on a compositor with layer shell: sway headless (as the tests' unprivileged
// user), with a session bus of the test's own. The prompt's web view moves into an overlay-layer
// surface that takes the keyboard, still served and bridged as the application's page, and goes
// with its window.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "shell/gtk/gtk_app_shell.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/display_servers.hpp"
#include "support/gui_session.hpp"
#include "support/temp_dir.hpp"
#include "support/test_assets.hpp"

namespace tarnwick::app::gtk {
namespace {

using testing::pump_until;

constexpr std::string_view page_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>prompt</title></head>
<body><script src="/test.js"></script></body></html>
)";

constexpr std::string_view page_script =
    "window.__TARNWICK__.invoke('report', { width: window.innerWidth, height: window.innerHeight });";

std::vector<GtkWidget*> layer_windows()
{
    std::vector<GtkWidget*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next)
        if (gtk_layer_is_layer_window(GTK_WINDOW(item->data)))
            found.push_back(GTK_WIDGET(item->data));
    g_list_free(all);
    return found;
}

TEST(PromptOverlay, APromptShowsAsAnOverlayTakingTheKeyboardAndGoesWithItsWindow)
{
    testing::GuiSession session;  // the bus; its X display is not used
    tarnwick::testing::TempDir dir;
    tarnwick::testing::SwayServer sway(dir.path());
    // As on a desktop: the socket by its name in the runtime folder. GDK's Wayland backend will
    // not start without that folder, and WebKit binds the socket into the web process's sandbox
    // from there.
    const std::filesystem::path socket = sway.socket();
    tarnwick::testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", socket.parent_path().c_str());
    tarnwick::testing::ScopedEnv wayland("WAYLAND_DISPLAY", socket.filename().c_str());
    tarnwick::testing::ScopedEnv x_display("DISPLAY", nullptr);
    tarnwick::testing::ScopedEnv backend("GDK_BACKEND", "wayland");

    std::vector<std::pair<std::string, nlohmann::json>> reports;
    std::vector<std::string> destroyed;
    // The prompt's web view: whether GTK destroyed it, and whether that came before its window's end.
    bool view_destroyed = false;
    std::optional<bool> view_destroyed_at_window_end;
    ShellHooks hooks;
    hooks.allow_navigation = [](std::string_view uri) { return uri.starts_with("tarnwick:"); };
    hooks.invoke = [&](CommandCall call, CommandReply& reply) {
        if (call.name != "report")
            return false;
        reports.emplace_back(call.window, nlohmann::json::parse(call.args.view()));
        reply.resolve(std::string("null"));
        return true;
    };
    hooks.on_window_event = [&](std::string_view label, WindowEvent event) {
        if (event == WindowEvent::Destroyed) {
            destroyed.emplace_back(label);
            if (label == "prompt-3")
                view_destroyed_at_window_end = view_destroyed;
        }
        return false;
    };
    GtkShell shell("org.tarnwick.OverlayTest",
                   testing::test_assets({{"/index.html", {"text/html", std::string(page_html), true}},
                                         {"/test.js", {"text/javascript", std::string(page_script)}}}),
                   std::move(hooks), WindowOptions{.label = "main", .title = "main", .visible = false});
    ASSERT_TRUE(shell.start().has_value());
    ASSERT_TRUE(shell.layer_shell_supported()) << "sway offers layer shell";
    GtkAppShell app_shell(shell);

    ASSERT_TRUE(app_shell.create_window(app::WindowOptions{.label = "prompt-3", .page = "index.html", .title = "Allow?",
                                                        .prompt = true, .width = 520, .height = 336})
                    .has_value());
    GtkWidget* overlay = nullptr;
    ASSERT_TRUE(pump_until([&] {
        auto layers = layer_windows();
        overlay = layers.empty() ? nullptr : layers.front();
        return overlay && gtk_widget_get_mapped(overlay);
    })) << "the prompt's overlay surface maps";
    EXPECT_EQ(gtk_layer_get_layer(GTK_WINDOW(overlay)), GTK_LAYER_SHELL_LAYER_OVERLAY);
    EXPECT_EQ(gtk_layer_get_keyboard_mode(GTK_WINDOW(overlay)), GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
    EXPECT_STREQ(gtk_layer_get_namespace(GTK_WINDOW(overlay)), "tarnwick-prompt");

    GtkWidget* window = shell.native_window("prompt-3");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(window)) << "the plain window stays hidden behind its overlay";
    WebKitWebView* view = testing::web_view_of(overlay);
    ASSERT_NE(view, nullptr) << "the prompt's own web view moved into the overlay";
    EXPECT_EQ(testing::web_view_of(window), nullptr);
    g_object_weak_ref(G_OBJECT(view), +[](gpointer data, GObject*) { *static_cast<bool*>(data) = true; },
                      &view_destroyed);

    // The page in the overlay is still the application's: its call comes through the bridge,
    // labelled with the prompt's window, at the prompt's size.
    // (The hidden main window loads its page and reports too.)
    const auto from_prompt = [&] {
        return std::any_of(reports.begin(), reports.end(), [](const auto& report) { return report.first == "prompt-3"; });
    };
    ASSERT_TRUE(pump_until(from_prompt)) << "the prompt's page calls through the bridge";
    ASSERT_TRUE(pump_until([&] {
        return gtk_widget_get_allocated_width(GTK_WIDGET(view)) == 520 &&
               gtk_widget_get_allocated_height(GTK_WIDGET(view)) == 336;
    })) << gtk_widget_get_allocated_width(GTK_WIDGET(view)) << " x " << gtk_widget_get_allocated_height(GTK_WIDGET(view));

    ASSERT_TRUE(app_shell.close_window("prompt-3").has_value());
    ASSERT_TRUE(pump_until([&] { return !destroyed.empty(); }));
    EXPECT_EQ(destroyed, std::vector<std::string>{"prompt-3"});
    // The window's end still reaches its web view: closing the overlay must not destroy it first.
    EXPECT_EQ(view_destroyed_at_window_end, false);
    testing::pump_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(layer_windows().empty()) << "the overlay goes with its window";
    EXPECT_FALSE(shell.has_window("prompt-3"));
}

}  // namespace
}  // namespace tarnwick::app::gtk
