#pragma once
// The shell's inside, shared by its .cpp files; nothing outside app/src/shell/gtk includes it.

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge_seal.hpp"
#include "shell/glib_ref.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace tarnwick::app::gtk {

struct ShellWindow {
    GtkShell::Impl* shell = nullptr;
    std::string label;
    std::string page_uri;            // what the web view loads, at the start and when renewed
    GtkWidget* window = nullptr;     // the GtkApplicationWindow
    GtkWidget* container = nullptr;  // the box holding the web view (moved into an overlay)
    WebKitWebView* view = nullptr;
    // What the page last reported: a text field of it has the keyboard focus.
    bool text_field_focused = false;
    // Whether the window's page may listen to events.
    bool events = true;
    // The bridge's session with the page, from its handshake until the pages are renewed.
    std::shared_ptr<BridgeSeal> seal;
};

struct GtkShell::Impl {
    GtkShell* owner = nullptr;
    std::string application_id;
    std::unique_ptr<AssetSource> assets;
    ShellHooks hooks;
    WindowOptions main_options;
    std::string key;
    std::thread::id main_thread;

    GlibRef<GtkApplication> app;
    WebKitWebContext* context = nullptr;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;
    std::map<std::string, GlibRef<GtkWidget>, std::less<>> overlays;
    // Menu items by id: one action each, shared by the bar and the context menus.
    std::map<std::string, GlibRef<GSimpleAction>, std::less<>> actions;
    // The native dialogs waiting for an answer, each with what answers it as dismissed.
    std::map<void*, std::function<void()>> open_dialogs;
    std::vector<std::string> first_arguments;
    bool primary_started = false;
    // From the exit request on, pages that end are not loaded again.
    bool ending = false;
    int exit_code = 0;
    // The text of our clipboard offer while the clipboard holds it.
    const kdbxmill::SecretText* offered_text = nullptr;

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
    // Runs now on the main thread, else posts.
    void on_main(std::function<void()> work);
    void post(std::function<void()> work);
    template <class T>
    T query(std::function<T()> work)
    {
        if (on_main_thread())
            return work();
        auto promise = std::make_shared<std::promise<T>>();
        auto answer = promise->get_future();
        post([promise, work = std::move(work)] { promise->set_value(work()); });
        return answer.get();
    }

    ShellWindow* find(std::string_view label);
    kdbxmill::Result<void, std::string> create_window(const WindowOptions& options);
    void emit_to_window(ShellWindow& window, std::string_view event, std::string_view payload_json);
    void renew_pages();
    void open_link(std::string_view uri);
    void startup();
    // Answers every open dialog as dismissed: after the loop has ended nobody can.
    void dismiss_dialogs();
    void ensure_primary_started(std::vector<std::string> arguments);
};

// Parts of the shell in their own files.
void register_scheme(GtkShell::Impl& shell);
void connect_bridge(ShellWindow& window, WebKitUserContentManager* scripts);
void connect_navigation(ShellWindow& window);
void connect_dialogs(ShellWindow& window);
void connect_keys(ShellWindow& window);
void connect_keys_of_overlay(ShellWindow& window, GtkWidget* overlay);
// GIO's action name for a menu item id.
std::string action_name_of(GtkShell::Impl& shell, std::string_view id);

}  // namespace tarnwick::app::gtk
