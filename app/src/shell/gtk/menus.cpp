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
            if (at && surface) {
                GtkAllocation origin_in_window{};
                gtk_widget_get_allocation(GTK_WIDGET(window->view), &origin_in_window);
                // Far outside any screen is as good as its edge, and keeps the cast defined.
                const auto pixel = [](double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); };
                const GdkRectangle point{pixel(at->first) + origin_in_window.x,
                                         pixel(at->second) + origin_in_window.y, 1, 1};
                gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &point, GDK_GRAVITY_NORTH_WEST,
                                       GDK_GRAVITY_NORTH_WEST, nullptr);
            } else {
                gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
            }
            return {};
        });
}

}  // namespace tarnwick::app::gtk
