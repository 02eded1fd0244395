// Every navigation of every web view passes the application's guard. A click that would open a
// new page on an ordinary link goes to the desktop's default handler instead; no web view ever
// opens a window of its own.

#include <gio/gio.h>

#include "shell/gtk/gtk_shell_impl.hpp"
#include "system/child_environment.hpp"

namespace tarnwick::app::gtk {

namespace {

bool handed_to_desktop(std::string_view uri)
{
    for (std::string_view scheme_prefix : {"http:", "https:", "mailto:", "tel:"})
        if (uri.starts_with(scheme_prefix))
            return true;
    return false;
}

// A primary-button click, neither Alt nor Meta held, on a link that opens a new page: the
// target is "_blank", or Ctrl or Shift is held.
bool opens_new_page(WebKitNavigationAction* action, bool new_window)
{
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        return false;
    if (webkit_navigation_action_get_mouse_button(action) != 1)
        return false;
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    if (modifiers & (GDK_MOD1_MASK | GDK_META_MASK))
        return false;
    return new_window || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view uri = raw_uri ? raw_uri : "";
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (opens_new_page(action, new_window) && handed_to_desktop(uri)) {
        window->shell->open_link(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const auto& allow = window->shell->hooks.allow_navigation;
    if (new_window || !allow || !allow(uri))
        webkit_policy_decision_ignore(decision);
    else
        webkit_policy_decision_use(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

}  // namespace

void GtkShell::Impl::open_link(std::string_view uri)
{
    if (hooks.open_link) {
        hooks.open_link(uri);
        return;
    }
    const std::string text(uri);
    g_autoptr(GError) error = nullptr;
    // The user's browser gets the environment as it was, without what was set for the web process.
    g_autoptr(GAppLaunchContext) launch = g_app_launch_context_new();
    for (const std::string& name : system::kept_from_children())
        g_app_launch_context_unsetenv(launch, name.c_str());
    if (!g_app_info_launch_default_for_uri(text.c_str(), launch, &error))
        g_printerr("could not open a link: %s\n", error->message);
}

void connect_navigation(ShellWindow& window)
{
    g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
}

}  // namespace tarnwick::app::gtk
