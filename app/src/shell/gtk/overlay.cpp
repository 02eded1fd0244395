// Prompt windows above everything: where the compositor offers layer shell, the prompt's web
// view (the view itself, not a copy) moves into an overlay-layer surface that takes the keyboard
// exclusively; elsewhere the prompt window shows as it is.

#include <gtk-layer-shell/gtk-layer-shell.h>

#include "shell/gtk/gtk_shell_impl.hpp"

namespace tarnwick::app::gtk {

namespace {

struct OverlayOf {
    GtkShell::Impl* shell;
    std::string label;
};

// However the overlay ends, the prompt's web view is not destroyed with it while its window is
// still there: the window's record points at the view, and the window's own end uses it.
void on_overlay_destroy(GtkWidget* overlay, gpointer data)
{
    const auto* of = static_cast<OverlayOf*>(data);
    ShellWindow* window = of->shell->find(of->label);
    if (!window || gtk_widget_get_parent(window->container) != overlay)
        return;
    const GlibRef<GtkWidget> moving(GTK_WIDGET(g_object_ref(window->container)));
    gtk_container_remove(GTK_CONTAINER(overlay), window->container);
    gtk_container_add(GTK_CONTAINER(window->window), window->container);
}

}  // namespace

bool GtkShell::layer_shell_supported()
{
    return impl_->query<bool>([] { return gtk_layer_is_supported() != FALSE; });
}

void GtkShell::show_prompt_overlay(std::string_view label, int width, int height)
{
    impl_->on_main([shell = impl_.get(), label = std::string(label), width, height] {
        ShellWindow* window = shell->find(label);
        if (!window)
            return;
        if (!gtk_layer_is_supported()) {
            gtk_widget_show(window->window);
            gtk_window_present(GTK_WINDOW(window->window));
            return;
        }
        GtkWidget* overlay = gtk_application_window_new(shell->app.get());
        gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(overlay), FALSE);
        gtk_layer_init_for_window(GTK_WINDOW(overlay));
        gtk_layer_set_layer(GTK_WINDOW(overlay), GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_keyboard_mode(GTK_WINDOW(overlay), GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
        gtk_layer_set_namespace(GTK_WINDOW(overlay), "tarnwick-prompt");
        {
            // Held while it has no parent, which would otherwise be its end.
            const GlibRef<GtkWidget> moving(GTK_WIDGET(g_object_ref(window->container)));
            gtk_container_remove(GTK_CONTAINER(window->window), window->container);
            gtk_container_add(GTK_CONTAINER(overlay), window->container);
        }
        gtk_widget_set_size_request(window->container, width, height);
        connect_keys_of_overlay(*window, overlay);
        g_signal_connect_data(overlay, "destroy", G_CALLBACK(on_overlay_destroy), new OverlayOf{shell, label},
                              +[](gpointer data, GClosure*) { delete static_cast<OverlayOf*>(data); },
                              G_CONNECT_DEFAULT);
        gtk_widget_show_all(overlay);
        shell->overlays.insert_or_assign(label, GlibRef<GtkWidget>(GTK_WIDGET(g_object_ref(overlay))));
    });
}

void GtkShell::close_prompt_overlay(std::string_view label)
{
    impl_->on_main([shell = impl_.get(), label = std::string(label)] {
        auto found = shell->overlays.find(label);
        if (found == shell->overlays.end())
            return;
        const GlibRef<GtkWidget> overlay = std::move(found->second);
        shell->overlays.erase(found);
        gtk_widget_destroy(overlay.get());
    });
}

}  // namespace tarnwick::app::gtk
