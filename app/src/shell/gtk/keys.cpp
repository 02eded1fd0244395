// Keys a focused text field of the page keeps for itself. GTK offers a key to the window's
// accelerators before the focused widget; for the editing keys that the menu also binds
// (Ctrl+C copies, Ctrl+Backspace deletes a word) the page must see the key instead, so while
// the page reports a text field focused they go to the web view alone.

#include "shell/gtk/gtk_shell_impl.hpp"

namespace tarnwick::app::gtk {

namespace {

bool editing_key(const GdkEventKey* event)
{
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != GDK_CONTROL_MASK)
        return false;
    const guint key = gdk_keyval_to_lower(event->keyval);
    return key == GDK_KEY_c || key == GDK_KEY_BackSpace;
}

gboolean on_key_press(GtkWidget* toplevel, GdkEventKey* event, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    if (!window->text_field_focused || !editing_key(event))
        return FALSE;
    if (gtk_window_get_focus(GTK_WINDOW(toplevel)) != GTK_WIDGET(window->view))
        return FALSE;
    gtk_window_propagate_key_event(GTK_WINDOW(toplevel), event);
    return TRUE;
}

}  // namespace

void connect_keys(ShellWindow& window)
{
    g_signal_connect(window.window, "key-press-event", G_CALLBACK(on_key_press), &window);
}

void connect_keys_of_overlay(ShellWindow& window, GtkWidget* overlay)
{
    g_signal_connect(overlay, "key-press-event", G_CALLBACK(on_key_press), &window);
}

}  // namespace tarnwick::app::gtk
