// The window registry: one GtkApplicationWindow per label holding one web view of the shared
// context, and the operations on windows by label.

#include <fmt/format.h>

#include "shell/gtk/gl_probe.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/page_scripts.hpp"

namespace tarnwick::app::gtk {

namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    const auto& hook = window->shell->hooks.on_window_event;
    return hook && hook(window->label, WindowEvent::CloseRequested) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    GtkShell::Impl* shell = window->shell;
    const std::string label = window->label;
    auto found = shell->windows.find(label);
    if (found == shell->windows.end() || found->second.get() != window)
        return;
    // Kept until the signal is over: handlers further down still see the record.
    std::shared_ptr<ShellWindow> gone(std::move(found->second));
    shell->windows.erase(found);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(gone->view), gone.get());
    // The overlay goes with its window, and the web view it holds with it.
    if (auto overlay = shell->overlays.find(label); overlay != shell->overlays.end()) {
        const GlibRef<GtkWidget> held = std::move(overlay->second);
        shell->overlays.erase(overlay);
        g_signal_handlers_disconnect_by_data(held.get(), gone.get());
        gtk_widget_destroy(held.get());
    }
    shell->post([gone] {});
    if (shell->hooks.on_window_event)
        shell->hooks.on_window_event(label, WindowEvent::Destroyed);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    if (window->shell->hooks.on_window_event)
        window->shell->hooks.on_window_event(window->label, WindowEvent::FocusGained);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    if (window->shell->hooks.on_window_event)
        window->shell->hooks.on_window_event(window->label, WindowEvent::FocusLost);
    return FALSE;
}

void add_document_script(WebKitUserContentManager* scripts, const std::string& source)
{
    // Only the application's own documents get the scripts, so no other page ever sees the key.
    static const char* const own_documents[] = {"tarnwick://*/*", nullptr};
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_documents, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
}

// A new reference, the caller's.
WebKitSettings* page_settings()
{
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // The pages draw lists and forms: composited through GL they cost a second of shader
    // compiling at start (software GL without a GPU) and about 100 MB in the web process, for
    // nothing a user sees.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                 g_getenv("TARNWICK_PAGE_CONSOLE") != nullptr);
    return settings;
}

// Every window's page is the application's own: the windows after the main one share its web
// process rather than start one each (about 100 MB and a second of start apiece).
WebKitWebView* new_web_view(const ShellWindow* main_window, const std::string& label, WebKitWebContext* context,
                            WebKitUserContentManager* scripts, WebKitSettings* settings)
{
    if (main_window == nullptr || main_window->label == label)
        return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            scripts, "settings", settings, nullptr));
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main_window->view,
                                        "user-content-manager", scripts, "settings", settings, nullptr));
}

}  // namespace

kdbxmill::Result<void, std::string> GtkShell::Impl::create_window(const WindowOptions& options)
{
    if (!context)
        return kdbxmill::fail(std::string("the application has not started"));
    if (find(options.label))
        return kdbxmill::fail(fmt::format("a window labelled {} is open", options.label));

    auto record = std::make_unique<ShellWindow>();
    ShellWindow& window = *record;
    window.shell = this;
    window.label = options.label;
    window.events = options.events;
    window.window = gtk_application_window_new(app.get());
    GtkWindow* gtk_window = GTK_WINDOW(window.window);
    gtk_window_set_title(gtk_window, options.title.c_str());
    gtk_window_set_default_size(gtk_window, options.width, options.height);
    gtk_window_set_resizable(gtk_window, options.resizable);
    gtk_window_set_keep_above(gtk_window, options.always_on_top);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window.window), options.menu_bar);

    // The web view holds both from here on.
    g_autoptr(WebKitUserContentManager) scripts = webkit_user_content_manager_new();
    add_document_script(scripts, bridge_script(key, options.events));
    if (!options.init_script.empty())
        add_document_script(scripts, options.init_script);
    g_autoptr(WebKitSettings) settings = page_settings();
    window.view = new_web_view(find(main_options.label), options.label, context, scripts, settings);
    // This process has settled on no GL; the web process, which starts with the first load,
    // gets the environment as it was.
    show_gl_driver();
    connect_bridge(window, scripts);
    connect_navigation(window);
    connect_dialogs(window);
    connect_keys(window);

    window.container = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(window.container), GTK_WIDGET(window.view), TRUE, TRUE, 0);
    if (!options.resizable)
        gtk_widget_set_size_request(window.container, options.width, options.height);
    gtk_container_add(GTK_CONTAINER(window.window), window.container);
    gtk_widget_show_all(window.container);

    g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete), &window);
    g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), &window);
    g_signal_connect(window.window, "focus-in-event", G_CALLBACK(on_focus_in), &window);
    g_signal_connect(window.window, "focus-out-event", G_CALLBACK(on_focus_out), &window);

    window.page_uri = fmt::format("{}/{}", origin, options.page.starts_with('/') ? options.page.substr(1) : options.page);
    windows.emplace(options.label, std::move(record));
    webkit_web_view_load_uri(window.view, window.page_uri.c_str());
    if (options.visible)
        gtk_window_present(gtk_window);
    return {};
}

void GtkShell::Impl::emit_to_window(ShellWindow& window, std::string_view event, std::string_view payload_json)
{
    // Events go to the application's own documents only, and only to those that may listen.
    if (!window.events)
        return;
    const char* uri = webkit_web_view_get_uri(window.view);
    if (!uri || !g_str_has_prefix(uri, "tarnwick:"))
        return;
    const std::string call = emit_call(event, payload_json);
    webkit_web_view_evaluate_javascript(window.view, call.c_str(), static_cast<gssize>(call.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GtkShell::Impl::renew_pages()
{
    // The windows share one web process: ending it through one view ends it for all. A view that
    // has a process of its own (after an earlier renewal) ends its own.
    // The sessions' keys go first: what the engine keeps of the sealed messages no longer opens.
    for (auto& [label, window] : windows) {
        window->text_field_focused = false;
        if (window->seal)
            window->seal->wipe();
        window->seal.reset();
        webkit_web_view_terminate_web_process(window->view);
    }
    if (!ending)
        for (auto& [label, window] : windows)
            webkit_web_view_load_uri(window->view, window->page_uri.c_str());
}

kdbxmill::Result<void, std::string> GtkShell::create_window(WindowOptions options)
{
    return impl_->query<kdbxmill::Result<void, std::string>>(
        [shell = impl_.get(), options = std::move(options)] { return shell->create_window(options); });
}

bool GtkShell::has_window(std::string_view label)
{
    return impl_->query<bool>([shell = impl_.get(), label = std::string(label)] { return shell->find(label) != nullptr; });
}

bool GtkShell::is_visible(std::string_view label)
{
    return impl_->query<bool>([shell = impl_.get(), label = std::string(label)] {
        ShellWindow* window = shell->find(label);
        return window && gtk_widget_get_visible(window->window);
    });
}

std::optional<bool> GtkShell::is_minimized(std::string_view label)
{
    return impl_->query<std::optional<bool>>([shell = impl_.get(), label = std::string(label)]() -> std::optional<bool> {
        ShellWindow* window = shell->find(label);
        GdkWindow* surface = window ? gtk_widget_get_window(window->window) : nullptr;
        if (!surface)
            return std::nullopt;
        return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

void GtkShell::show_window(std::string_view label)
{
    impl_->on_main([shell = impl_.get(), label = std::string(label)] {
        if (ShellWindow* window = shell->find(label)) {
            gtk_widget_show(window->window);
            gtk_window_deiconify(GTK_WINDOW(window->window));
            gtk_window_present(GTK_WINDOW(window->window));
        }
    });
}

void GtkShell::hide_window(std::string_view label)
{
    impl_->on_main([shell = impl_.get(), label = std::string(label)] {
        if (ShellWindow* window = shell->find(label))
            gtk_widget_hide(window->window);
    });
}

void GtkShell::close_window(std::string_view label)
{
    impl_->on_main([shell = impl_.get(), label = std::string(label)] {
        ShellWindow* window = shell->find(label);
        if (window == nullptr)
            return;
        if (gtk_widget_get_realized(window->window)) {
            gtk_window_close(GTK_WINDOW(window->window));
            return;
        }
        // GTK ignores a close of a window that was never shown, such as a prompt's behind its
        // overlay: ask the hook as a close would, then destroy it.
        GtkWidget* widget = window->window;
        const auto& hook = shell->hooks.on_window_event;
        if (!(hook && hook(label, WindowEvent::CloseRequested)))
            gtk_widget_destroy(widget);
    });
}

std::vector<std::string> GtkShell::window_labels()
{
    return impl_->query<std::vector<std::string>>([shell = impl_.get()] {
        std::vector<std::string> labels;
        for (const auto& [label, window] : shell->windows)
            labels.push_back(label);
        return labels;
    });
}

void GtkShell::renew_pages()
{
    impl_->on_main([shell = impl_.get()] { shell->renew_pages(); });
}

void GtkShell::emit(std::string_view event, std::string_view payload_json)
{
    impl_->on_main([shell = impl_.get(), event = std::string(event), payload = std::string(payload_json)] {
        for (auto& [label, window] : shell->windows)
            shell->emit_to_window(*window, event, payload);
    });
}

void GtkShell::emit_to(std::string_view label, std::string_view event, std::string_view payload_json)
{
    impl_->on_main([shell = impl_.get(), label = std::string(label), event = std::string(event),
                    payload = std::string(payload_json)] {
        if (ShellWindow* window = shell->find(label))
            shell->emit_to_window(*window, event, payload);
    });
}

GtkWidget* GtkShell::native_window(std::string_view label)
{
    ShellWindow* window = impl_->find(label);
    return window ? window->window : nullptr;
}

}  // namespace tarnwick::app::gtk
