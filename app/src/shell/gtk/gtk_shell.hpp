#pragma once
// The desktop shell on GTK 3 and WebKitGTK: one GtkApplication (single instance over the
// session bus; without a bus it runs as the only instance), the application's windows by label,
// each holding one web view of one shared WebKitWebContext, the "tarnwick" scheme served from an
// asset table, the command bridge and events, native menus, dialogs and the layer-shell overlay.
//
// Every operation may be called from any thread: GTK is touched only on the main thread, to
// which calls from elsewhere are posted; queries from another thread wait for the main thread's
// answer (never call them holding a lock the main thread may want).

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/asset_source.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

typedef struct _GtkWidget GtkWidget;

namespace tarnwick::app::gtk {

inline constexpr std::string_view scheme = "tarnwick";
// The origin of the application's documents: tarnwick://localhost/<path>.
inline constexpr std::string_view origin = "tarnwick://localhost";

struct WindowOptions {
    std::string label = {};
    std::string page = "index.html";  // a path under the application's origin
    std::string title = {};
    int width = 800;  // inner size, logical pixels
    int height = 600;
    bool resizable = true;
    bool always_on_top = false;
    bool visible = true;
    bool menu_bar = false;  // shows the application's menu bar
    std::string init_script = {};  // run before the page's own scripts
    // The page may listen to the application's events; a window without it gets none.
    bool events = true;
};

enum class WindowEvent { CloseRequested, Destroyed, FocusGained, FocusLost };

// One answer to one command call, from any thread; a reply dropped unanswered rejects the call.
class CommandReply {
public:
    struct State;
    explicit CommandReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
    CommandReply(CommandReply&&) noexcept = default;
    CommandReply& operator=(CommandReply&&) noexcept = default;
    ~CommandReply();
    // Still holds the call's answer (not moved out, not answered).
    bool pending() const;

    void resolve(std::string json);
    // Secret replies (a revealed password) stay in wiping memory up to the web view.
    void resolve(kdbxmill::SecretBytes json);
    void reject(std::string text);

private:
    std::shared_ptr<State> state_;
};

struct CommandCall {
    std::string name;
    kdbxmill::SecretBytes args;  // the JSON object text of the arguments
    std::string window;          // the calling window's label
};

struct MenuItem {
    std::string id;  // delivered to the menu listener when chosen; empty for a separator
    std::string label;
    std::string accelerator;  // GTK's accelerator syntax ("<Primary><Shift>c"), or empty
    bool enabled = true;
    bool separator() const { return id.empty(); }
};

struct Submenu {
    std::string label;
    std::vector<MenuItem> items;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

struct FileDialog {
    enum class Mode { Open, Save } mode = Mode::Open;
    std::string title;
    std::string suggested_name;  // save dialogs
    std::vector<FileFilter> filters;
    std::string parent;  // label of the window the dialog belongs to; empty: none
};

struct ShellHooks {
    // Every navigation of every web view asks first; false refuses it.
    std::function<bool(std::string_view uri)> allow_navigation;
    // True keeps a window open on a close request.
    std::function<bool(std::string_view label, WindowEvent event)> on_window_event;
    // Starts a command, taking the reply (moving it out); false for a name it does not know,
    // which the shell then rejects.
    std::function<bool(CommandCall call, CommandReply& reply)> invoke;
    // Runs once when the event loop has started, with the first start's arguments.
    std::function<kdbxmill::Result<void, std::string>(std::span<const std::string> args)> setup;
    std::function<void(std::vector<std::string> args, std::string working_directory)> on_second_instance;
    std::function<void(std::string_view item_id)> on_menu_event;
    // An exit the shell itself asks for (SIGTERM, SIGINT): no exit code. Runs on the main thread.
    std::function<void()> on_exit_requested;
    // Hands a link to the desktop's default handler. Unset: GIO's default handler.
    std::function<void(std::string_view uri)> open_link;
};

class GtkShell {
public:
    // `main_window` is created hidden at start, before the setup hook runs.
    GtkShell(std::string application_id, std::unique_ptr<AssetSource> assets, ShellHooks hooks, WindowOptions main_window);
    ~GtkShell();
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Registers with the session bus (a later start hands its arguments over and answers 0 here)
    // and runs the event loop until exit; answers the exit code.
    int run(int argc, char** argv);
    // For tests that drive the loop themselves: registers as the primary instance, creates the
    // main window and runs setup with no arguments, without running the loop.
    kdbxmill::Result<void, std::string> start();

    // Windows by label; one window per label.
    kdbxmill::Result<void, std::string> create_window(WindowOptions options);
    bool has_window(std::string_view label);
    bool is_visible(std::string_view label);
    // Iconified; none when there is no such window or it is not realised yet.
    std::optional<bool> is_minimized(std::string_view label);
    void show_window(std::string_view label);  // shown, un-minimised, focused
    void hide_window(std::string_view label);
    void close_window(std::string_view label);
    std::vector<std::string> window_labels();

    // Events: to every window, or to the window with the label. The payload is JSON text.
    void emit(std::string_view event, std::string_view payload_json);
    void emit_to(std::string_view label, std::string_view event, std::string_view payload_json);
    // Ends the web process of every window's page and loads each page again in a new one (after
    // the exit request only ends them).
    void renew_pages();

    // Native menus. Items with the same id share their enabled state.
    kdbxmill::Result<void, std::string> set_menu_bar(std::vector<Submenu> menus);
    void set_item_enabled(std::string_view id, bool enabled);
    // Pops a menu up in the window, at a point of its logical coordinates or at the pointer.
    kdbxmill::Result<void, std::string> popup_menu(std::string_view label, std::vector<MenuItem> items,
                                                   std::optional<std::pair<double, double>> at);

    // Native dialogs; the callback runs on the main thread (none: dismissed).
    void pick_file(FileDialog dialog, std::function<void(std::optional<std::string> path)> done);
    void message(std::string_view parent, std::string_view text, std::function<void()> done);

    // Shows a prompt window's web view above every other window where the display offers layer
    // shell; elsewhere shows and focuses the window itself.
    void show_prompt_overlay(std::string_view label, int width, int height);
    void close_prompt_overlay(std::string_view label);
    bool layer_shell_supported();

    // Hands a link to the desktop's default handler (or the open_link hook).
    void open_link(std::string_view uri);
    // The clipboard's text, main thread only through this object's own posting. While the
    // clipboard holds our own offer, reading it answers a copy of our buffer without a paste.
    void write_clipboard(std::string_view text);
    std::optional<kdbxmill::SecretText> read_clipboard();
    void notify(std::string_view title, std::string_view body);
    // A message dialog with OK, or OK and Cancel; the callback gets true for OK.
    void ask(std::string_view parent, std::string_view title, std::string_view text, bool with_cancel,
             std::function<void(bool)> done);

    // Runs the function on the main thread, soon; from the main thread too (never inline).
    void post(std::function<void()> work);
    void exit(int code);

    // The top-level GTK window of a label, main thread only; for tests.
    GtkWidget* native_window(std::string_view label);
    // This run's command key; for tests that forge pages.
    const std::string& command_key() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::app::gtk
