// Native menus on GIO's menu model: one action per item id, shared by the menu bar and the
// context menus, so an item's enabled state and its accelerator are the same wherever it shows.

#include <algorithm>

#include <fmt/format.h>

#include "shell/gtk/gtk_shell_impl.hpp"

namespace tarnwick::app::gtk {

namespace {

struct ItemId {
    GtkShell::Impl* shell;
    std::string id;
};

void free_item_id(gpointer data, GClosure*)
{
    delete static_cast<ItemId*>(data);
}

void on_activate(GSimpleAction*, GVariant*, gpointer data)
{
    auto* item = static_cast<ItemId*>(data);
    if (item->shell->hooks.on_menu_event)
        item->shell->hooks.on_menu_event(item->id);
}

GlibRef<GMenu> menu_of(GtkShell::Impl& shell, const std::vector<MenuItem>& items)
{
    GlibRef<GMenu> menu(g_menu_new());
    GlibRef<GMenu> section(g_menu_new());
    auto close_section = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
            g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        section.reset(g_menu_new());
    };
    for (const MenuItem& item : items) {
        if (item.separator()) {
            close_section();
            continue;
        }
        const std::string action = "app." + action_name_of(shell, item.id);
        g_autoptr(GMenuItem) entry = g_menu_item_new(item.label.c_str(), action.c_str());
        if (!item.accelerator.empty())
            g_menu_item_set_attribute(entry, "accel", "s", item.accelerator.c_str());
        g_menu_append_item(section.get(), entry);
        g_simple_action_set_enabled(shell.actions.at(item.id).get(), item.enabled);
    }
    close_section();
    return menu;
}

void bind_accelerators(GtkShell::Impl& shell, const std::vector<MenuItem>& items)
{
    for (const MenuItem& item : items) {
        if (item.separator() || item.accelerator.empty())
            continue;
        guint key = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(item.accelerator.c_str(), &key, &modifiers);
        if (key == 0)
            continue;  // an accelerator GTK cannot read leaves the item without one
        const std::string action = "app." + action_name_of(shell, item.id);
        const char* accels[] = {item.accelerator.c_str(), nullptr};
        gtk_application_set_accels_for_action(shell.app.get(), action.c_str(), accels);
    }
}

}  // namespace

std::string action_name_of(GtkShell::Impl& shell, std::string_view id)
{
    auto found = shell.actions.find(id);
    if (found == shell.actions.end()) {
        // GIO's action names allow fewer characters than item ids: the items are numbered.
        const std::string name = fmt::format("item{}", shell.actions.size());
        GlibRef<GSimpleAction> action(g_simple_action_new(name.c_str(), nullptr));
        g_signal_connect_data(action.get(), "activate", G_CALLBACK(on_activate), new ItemId{&shell, std::string(id)},
                              free_item_id, GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(shell.app.get()), G_ACTION(action.get()));
        found = shell.actions.emplace(std::string(id), std::move(action)).first;
    }
    return g_action_get_name(G_ACTION(found->second.get()));
}

kdbxmill::Result<void, std::string> GtkShell::set_menu_bar(std::vector<Submenu> menus)
{
    return impl_->query<kdbxmill::Result<void, std::string>>([shell = impl_.get(), menus = std::move(menus)]()
                                                                  -> kdbxmill::Result<void, std::string> {
        if (!shell->context)
            return kdbxmill::fail(std::string("the application has not started"));
        g_autoptr(GMenu) bar = g_menu_new();
        for (const Submenu& submenu : menus) {
            const GlibRef<GMenu> items = menu_of(*shell, submenu.items);
            g_menu_append_submenu(bar, submenu.label.c_str(), G_MENU_MODEL(items.get()));
            bind_accelerators(*shell, submenu.items);
        }
        gtk_application_set_menubar(shell->app.get(), G_MENU_MODEL(bar));
        return {};
    });
}

void GtkShell::set_item_enabled(std::string_view id, bool enabled)
{
    impl_->on_main([shell = impl_.get(), id = std::string(id), enabled] {
        if (auto found = shell->actions.find(id); found != shell->actions.end())
            g_simple_action_set_enabled(found->second.get(), enabled);
    });
}

namespace {

// Where a context menu opens, in the coordinates of the view's window: the page's point (in the
// view's own coordinates), or else where the pointer is over the view, kept inside it.
GdkRectangle menu_point(GtkWidget* view, GdkWindow* surface, std::optional<std::pair<double, double>> at)
{
    GtkAllocation area{};
    gtk_widget_get_allocation(view, &area);
    if (at) {
        // Far outside any screen is as good as its edge, and keeps the cast defined.
        const auto pixel = [](double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); };
        return GdkRectangle{pixel(at->first) + area.x, pixel(at->second) + area.y, 1, 1};
    }
    int x = area.x + area.width / 2;
    int y = area.y + area.height / 2;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
        gdk_window_get_device_position(surface, pointer, &x, &y, nullptr);
    x = std::clamp(x, area.x, area.x + std::max(area.width - 1, 0));
    y = std::clamp(y, area.y, area.y + std::max(area.height - 1, 0));
    return GdkRectangle{x, y, 1, 1};
}

}  // namespace

kdbxmill::Result<void, std::string> GtkShell::popup_menu(std::string_view label, std::vector<MenuItem> items,
                                                         std::optional<std::pair<double, double>> at)
{
    return impl_->query<kdbxmill::Result<void, std::string>>(
        [shell = impl_.get(), label = std::string(label), items = std::move(items),
         at]() -> kdbxmill::Result<void, std::string> {
            ShellWindow* window = shell->find(label);
            if (!window)
                return kdbxmill::fail(fmt::format("no window labelled {}", label));
            const GlibRef<GMenu> model = menu_of(*shell, items);
            GtkWidget* menu = gtk_menu_new_from_model(G_MENU_MODEL(model.get()));
            gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(window->view), nullptr);
            // The menu goes when it closes; an item chosen has already sent its action.
            g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell_widget, gpointer) {
                                 g_idle_add(+[](gpointer widget) {
                                     gtk_widget_destroy(GTK_WIDGET(widget));
                                     return G_SOURCE_REMOVE;
                                 }, shell_widget);
                             }),
                             nullptr);
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->view));
            if (!surface) {
                gtk_widget_destroy(menu);
                return kdbxmill::fail(fmt::format("the window labelled {} is not shown", label));
            }
            // Placed at a point of the view's window, never at "the current event": a menu asked
            // for from the page has none, and GTK would refuse to show it.
            const GdkRectangle point = menu_point(GTK_WIDGET(window->view), surface, at);
            gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                                   nullptr);
            return {};
        });
}

}  // namespace tarnwick::app::gtk
