/*
 * Puts an icon with a menu into the session's tray through a library opened at run time, so its
 * functions are reached by pointer and not linked. Creation goes in steps that can fail: find a
 * tray host on the bus, load the library, draw the images to files, make the indicator; then it
 * gets its icon, status and an empty menu. Each later update names another image and swaps in a
 * newly built menu. A chosen item hands its id to the handler stored at creation. The menu items
 * hold the address of the object that owns all this, so it must not move.
 */
#include "shell/gtk/tray_icon.hpp"

#include <cairo.h>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "shell/glib_ref.hpp"

namespace tarnwick::app::gtk {
namespace {

// The parts of libayatana-appindicator3 used, by name.
struct Indicator {
    // Impl's destructor does not close this handle: the type registered by indicator_type derives
    // from the library's and stays registered for the life of the process.
    void* library = nullptr;
    GType (*get_type)() = nullptr;
    void (*set_status)(void* indicator, int status) = nullptr;
    void (*set_icon_theme_path)(void* indicator, const char* path) = nullptr;
    void (*set_icon_full)(void* indicator, const char* icon, const char* description) = nullptr;
    void (*set_title)(void* indicator, const char* title) = nullptr;
    void (*set_menu)(void* indicator, GtkMenu* menu) = nullptr;
};

// The value of the library's APP_INDICATOR_STATUS_ACTIVE, written out because its header is not
// included.
constexpr int status_active = 1;

// The head of AppIndicatorClass up to its two overridable functions (the library's ABI): the
// status icon it makes when the tray host goes, and the undoing of that when a host comes back.
struct IndicatorClass {
    GObjectClass parent_class;
    void (*slots[8])();  // six signal slots, scroll-event's and one reserved
    GtkStatusIcon* (*fallback)(void* indicator);
    void (*unfallback)(void* indicator, GtkStatusIcon* icon);
};

// The indicator without its fallback. The library's status icon crashes in its own callbacks
// when the session has no tray (a panel restarting suffices); the item simply waits on the bus
// for the next host, which takes it again.
GType indicator_type(const Indicator& f)
{
    // Registered once per process, since GObject refuses a second type of the same name; later
    // calls return the stored type and do not look at their argument.
    static const GType type = [&] {
        GTypeQuery base{};
        // The parent's sizes are asked for at run time and reused unchanged, as the subclass adds
        // no fields to the class or the instance.
        g_type_query(f.get_type(), &base);
        return g_type_register_static_simple(
            f.get_type(), "TarnwickTrayIndicator", base.class_size,
            [](gpointer klass, gpointer) {
                // GObject has already copied the parent's class into this one when this runs, so
                // clearing the two pointers overrides what was inherited and leaves the library's
                // own class as it was.
                auto* indicator = static_cast<IndicatorClass*>(klass);
                indicator->fallback = nullptr;
                indicator->unfallback = nullptr;
            },
            base.instance_size, nullptr, GTypeFlags(0));
    }();
    return type;
}

// Whether the session has a tray host (a StatusNotifierWatcher): no host, no tray.
bool session_has_tray_host()
{
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    // Asks the bus itself who owns the name, which does not start a watcher. The call blocks for
    // up to 2000 ms; a timeout or an error counts as no tray.
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    return owned;
}

kdbxmill::Result<Indicator, std::string> load_indicator()
{
    Indicator f;
    f.library = ::dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!f.library)
        return kdbxmill::fail(std::string(::dlerror()));
    // Casts the symbol to the slot's own pointer type, so the declarations in Indicator must match
    // the library's signatures: nothing checks them. The chain below stops at the first missing
    // name, which is the one dlerror then describes.
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::decay_t<decltype(slot)>>(::dlsym(f.library, name));
        return slot != nullptr;
    };
    if (!bind(f.get_type, "app_indicator_get_type") || !bind(f.set_status, "app_indicator_set_status") ||
        !bind(f.set_icon_theme_path, "app_indicator_set_icon_theme_path") ||
        !bind(f.set_icon_full, "app_indicator_set_icon_full") || !bind(f.set_title, "app_indicator_set_title") ||
        !bind(f.set_menu, "app_indicator_set_menu"))
        return kdbxmill::fail(fmt::format("libayatana-appindicator3 lacks a function: {}", ::dlerror()));
    return f;
}

// Indexed by the numeric value of TrayImage, so the order must follow that enum. The same names
// serve as file names in write_images and as icon names for the indicator.
constexpr const char* image_names[] = {"tarnwick-idle", "tarnwick-syncing", "tarnwick-paused", "tarnwick-attention"};

void rgb(cairo_t* cr, unsigned colour, double alpha = 1.0)
{
    // Splits 0xRRGGBB into channels from 0 to 1: 0x3296D8 gives 50, 150 and 216, so about 0.196,
    // 0.588 and 0.847.
    cairo_set_source_rgba(cr, ((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0, (colour & 0xff) / 255.0,
                          alpha);
}

// 44x44 images: a key on blue, two arrows, two bars, an exclamation mark on orange.
void draw(cairo_t* cr, TrayImage image)
{
    // The centre of the 44-pixel square. Cairo's y axis points down, so angles grow clockwise on
    // the image.
    const double c = 22;
    switch (image) {
    case TrayImage::Idle:
        rgb(cr, 0x3296D8);
        cairo_arc(cr, c, c, 21, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 4);
        // The key's bow: a ring around (15, 22) with radius 6, whose right edge at x = 21 is where
        // the shaft begins.
        cairo_arc(cr, 15, 22, 6, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, 21, 22);
        cairo_line_to(cr, 34, 22);
        cairo_move_to(cr, 30, 22);
        cairo_line_to(cr, 30, 28);
        cairo_stroke(cr);
        break;
    case TrayImage::Syncing:
        rgb(cr, 0x3296D8);
        cairo_set_line_width(cr, 5);
        // The upper arc, from 198 to 342 degrees; the lower one runs from 18 to 162, which leaves
        // gaps of 36 degrees at the sides for the arrowheads.
        cairo_arc(cr, c, c, 15, M_PI * 1.1, M_PI * 1.9);
        cairo_stroke(cr);
        cairo_arc(cr, c, c, 15, M_PI * 0.1, M_PI * 0.9);
        cairo_stroke(cr);
        cairo_move_to(cr, 37, 10);
        cairo_line_to(cr, 38, 22);
        cairo_line_to(cr, 28, 17);
        cairo_close_path(cr);
        // The first arrowhead turned half round the centre, each point (x, y) becoming (44 - x, 44
        // - y): (37, 10) gives (7, 34).
        cairo_move_to(cr, 7, 34);
        cairo_line_to(cr, 6, 22);
        cairo_line_to(cr, 16, 27);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case TrayImage::Paused:
        rgb(cr, 0x9AA0A6);
        cairo_rectangle(cr, 11, 8, 8, 28);
        cairo_rectangle(cr, 25, 8, 8, 28);
        cairo_fill(cr);
        break;
    case TrayImage::Attention:
        rgb(cr, 0xF0883E);
        cairo_arc(cr, c, c, 21, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 19, 8, 6, 19);
        cairo_arc(cr, c, 33, 3.5, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    }
}

kdbxmill::Result<std::filesystem::path, std::string> write_images()
{
    const char* runtime = g_get_user_runtime_dir();
    // mkdtemp replaces the six X's in this string in place, so the folder's path may be read from
    // it only after the call succeeds.
    std::string pattern = (std::filesystem::path(runtime ? runtime : "/tmp") / "tarnwick-tray-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700.
    if (!::mkdtemp(pattern.data()))
        return kdbxmill::fail(fmt::format("could not make the tray's image folder: {}", g_strerror(errno)));
    const std::filesystem::path folder = pattern;
    for (const TrayImage image : {TrayImage::Idle, TrayImage::Syncing, TrayImage::Paused, TrayImage::Attention}) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 44, 44);
        cairo_t* cr = cairo_create(surface);
        draw(cr, image);
        cairo_destroy(cr);
        const std::string file = (folder / (std::string(image_names[static_cast<int>(image)]) + ".png")).string();
        const cairo_status_t written = cairo_surface_write_to_png(surface, file.c_str());
        // Released before the status is checked, so that a failed write frees the surface too.
        cairo_surface_destroy(surface);
        if (written != CAIRO_STATUS_SUCCESS)
            return kdbxmill::fail(std::string(cairo_status_to_string(written)));
    }
    return folder;
}

}  // namespace

// Menu items keep a plain pointer to this object as their signal data, so it may be neither copied
// nor moved; TrayIcon holds it on the heap.
struct TrayIcon::Impl {
    Indicator f;
    GlibRef<GObject> indicator;
    std::filesystem::path folder;
    MenuHandler on_menu;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // The item leaves the bus with the indicator, and the menu, whose items call back into this
    // object, goes with it (the indicator holds the only reference); then the images go.
    ~Impl()
    {
        indicator.reset();
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

    // The indicator takes the menu over and releases the one it replaces.
    void set_menu(GtkWidget* menu)
    {
        // New GTK widgets start hidden, so the rows must be shown before the menu is handed over.
        gtk_widget_show_all(menu);
        f.set_menu(indicator.get(), GTK_MENU(menu));
    }

    // The id passed on points into the item's own data: a handler that keeps it beyond the call
    // must copy it.
    static void activated(GtkMenuItem* item, gpointer data)
    {
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tarnwick-id"));
        if (id)
            static_cast<Impl*>(data)->on_menu(id);
    }

    // Builds the widget for one row and calls itself for the rows of a submenu, so menus may nest.
    // The widget comes back with a floating reference, which the menu it is appended to takes
    // over.
    GtkWidget* item_for(const TrayRow& row)
    {
        if (std::holds_alternative<TrayRow::Separator>(row.value))
            return gtk_separator_menu_item_new();
        if (const auto* sub = std::get_if<TrayRow::Submenu>(&row.value)) {
            GtkWidget* item = gtk_menu_item_new_with_label(sub->label.c_str());
            GtkWidget* rows = gtk_menu_new();
            for (const TrayRow& inner : sub->rows)
                gtk_menu_shell_append(GTK_MENU_SHELL(rows), item_for(inner));
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), rows);
            return item;
        }
        const TrayItem plain = tray_menu_row(row);
        GtkWidget* item = gtk_menu_item_new_with_label(plain.label.c_str());
        gtk_widget_set_sensitive(item, plain.enabled);
        // The item gets its own copy of the id, because plain ends with this call; the copy is
        // freed with the item.
        g_object_set_data_full(G_OBJECT(item), "tarnwick-id", g_strdup(plain.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(activated), this);
        return item;
    }
};

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where Impl is complete, because the unique_ptr must be able to delete it.
TrayIcon::~TrayIcon() = default;

kdbxmill::Result<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(std::string id, std::string tooltip,
                                                                         MenuHandler on_menu)
{
    // Asked first, so that without a host no library is loaded and no image is written.
    if (!session_has_tray_host())
        return kdbxmill::fail(std::string("the session has no tray (no StatusNotifierWatcher on its bus)"));
    auto impl = std::make_unique<Impl>();
    impl->f = TRY(load_indicator());
    impl->folder = TRY(write_images());
    impl->on_menu = std::move(on_menu);
    impl->indicator.reset(G_OBJECT(g_object_new(indicator_type(impl->f), "id", id.c_str(), "category",
                                                "ApplicationStatus", "icon-name", image_names[0], nullptr)));
    if (!impl->indicator)
        return kdbxmill::fail(std::string("the tray icon could not be made"));
    void* indicator = impl->indicator.get();
    // The theme path comes before the icon, whose name is looked up in that folder.
    impl->f.set_icon_theme_path(indicator, impl->folder.c_str());
    impl->f.set_icon_full(indicator, image_names[0], tooltip.c_str());
    impl->f.set_title(indicator, tooltip.c_str());
    // A new indicator is passive, which hosts may hide, until it is made active.
    impl->f.set_status(indicator, status_active);
    // The indicator shows no icon without a menu.
    impl->set_menu(gtk_menu_new());
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(impl)));
}

// Rebuilds the whole menu on every call, with no comparison to the previous model. None of the
// calls here reports an error, so the result is always success.
kdbxmill::Result<void, std::string> TrayIcon::show(const TrayModel& model)
{
    Impl& i = *impl_;
    i.f.set_icon_full(i.indicator.get(), image_names[static_cast<int>(model.image)], model.tooltip.c_str());
    i.f.set_title(i.indicator.get(), model.tooltip.c_str());
    GtkWidget* menu = gtk_menu_new();
    for (const TrayRow& row : model.rows)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), i.item_for(row));
    i.set_menu(menu);
    return {};
}

}  // namespace tarnwick::app::gtk
