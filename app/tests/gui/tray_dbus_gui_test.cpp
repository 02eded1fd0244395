// The tray and the desktop notifications on a session bus of the test's own, under Xvfb: our
// StatusNotifierWatcher stands for the desktop's tray host and python3-dbusmock's notification
// daemon for its notification server. The test reads what the desktop would show (the item's
// title and icon, its com.canonical.dbusmenu layout, the notifications' summary and body) and
// clicks menu rows as a tray host does, through dbusmenu's Event.

#include <cairo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shell/gtk/gtk_app_shell.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/tray_icon.hpp"
#include "state/worker_registry.hpp"
#include "support/child_process.hpp"
#include "support/gui_session.hpp"
#include "support/sync_app.hpp"
#include "support/temp_dir.hpp"
#include "support/test_assets.hpp"
#include "sync/keyring.hpp"
#include "sync/supervisor.hpp"
#include "sync/tray_actions.hpp"
#include "sync/tray_model.hpp"

namespace tarnwick::app::gtk {
namespace {

using testing::pump_for;
using testing::pump_until;
using tarnwick::testing::ChildProcess;

// Also the name of the watcher's interface: registered_items passes it both as the destination and
// as the interface.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* notifications_name = "org.freedesktop.Notifications";

// A GVariant reference, released with the holder.
struct Variant {
    GVariant* value = nullptr;
    Variant() = default;
    // Takes over the caller's reference without adding one, so it must be given a reference the
    // caller owns, such as a call's reply.
    explicit Variant(GVariant* v) : value(v) {}
    Variant(Variant&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    Variant& operator=(Variant&& other) noexcept
    {
        // The old value goes to `other` and is released when that is destroyed, so nothing leaks
        // and a move onto itself does no harm.
        std::swap(value, other.value);
        return *this;
    }
    ~Variant()
    {
        if (value)
            g_variant_unref(value);
    }
    explicit operator bool() const { return value != nullptr; }
};

// The test's own client on the bus: a connection apart from the program's, whose calls wait while
// the main loop runs (the tray answers on the main thread).
class Probe {
public:
    explicit Probe(const std::string& address)
    {
        // Opens a connection of its own instead of the process-wide one from g_bus_get. The
        // message bus flag makes GIO say Hello to the bus, which gives the probe its unique name.
        // On failure the pointer is null.
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~Probe()
    {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }

    // The reply's value, or none with the error's text in `error`.
    Variant call(const std::string& destination, const std::string& path, const char* interface, const char* method,
                 GVariant* arguments, std::string* error = nullptr)
    {
        // Lives on the stack and is written by the callback, so call() must not return before the
        // callback has run. The D-Bus timeout of 5 seconds is shorter than the 10 seconds of
        // pumping below, so a call without an answer finishes with an error while `wait` still
        // exists.
        struct Wait {
            bool done = false;
            GVariant* reply = nullptr;
            std::string error;
        } wait;
        g_dbus_connection_call(
            connection_, destination.c_str(), path.c_str(), interface, method, arguments, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                GError* failure = nullptr;
                w->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
                if (failure) {
                    w->error = failure->message;
                    g_error_free(failure);
                }
                w->done = true;
            },
            &wait);
        // Runs the main loop instead of blocking: the tray answers from this same thread, so a
        // synchronous call to it would wait for itself until the timeout.
        pump_until([&] { return wait.done; }, std::chrono::seconds(10));
        if (error)
            *error = wait.error;
        return Variant(wait.reply);
    }

    // A property's value (unboxed), or none.
    Variant property(const std::string& destination, const std::string& path, const char* interface,
                     const char* name)
    {
        Variant reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", interface, name));
        if (!reply)
            return {};
        // Get wraps its answer in a variant inside a tuple. Unpacking "v" yields a new reference
        // to the inner value, which the returned holder owns after `reply` has released the outer
        // one.
        GVariant* boxed = nullptr;
        g_variant_get(reply.value, "(v)", &boxed);
        return Variant(boxed);
    }

    std::string text_property(const std::string& destination, const std::string& path, const char* interface,
                              const char* name)
    {
        Variant value = property(destination, path, interface, name);
        if (!value || !g_variant_is_of_type(value.value, G_VARIANT_TYPE_STRING))
            return "<none>";
        return g_variant_get_string(value.value, nullptr);
    }

private:
    GDBusConnection* connection_ = nullptr;
};

// A dbusmenu label as the host shows it: "__" is one underscore, a single one marks a mnemonic.
std::string shown_label(std::string_view label)
{
    std::string shown;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '_') {
            shown += label[i];
        } else if (i + 1 < label.size() && label[i + 1] == '_') {
            // Skips the second underscore of the pair, so that it is not read again as a mnemonic
            // mark. "team__vault" becomes "team_vault", and "_Quit" becomes "Quit".
            shown += '_';
            ++i;
        }
    }
    return shown;
}

// One row of the menu as a host lists it: its dbusmenu id, its depth and its text ("---" for a
// separator, " >" after a submenu's label, " (disabled)" after a row that cannot be chosen).
struct MenuRow {
    int id = 0;
    // 0 for a row of the menu itself, 1 for a row in its submenu; the root node gets no row.
    int depth = 0;
    std::string text;
};

// Appends a node and then its descendants, so a submenu's rows directly follow the row that opens
// it; click_once relies on that order. Callers pass depth -1 for the root, which is then left out
// while its children land at depth 0.
void flatten(GVariant* node, int depth, std::vector<MenuRow>& rows)
{
    GVariantIter* children = nullptr;
    gint32 id = 0;
    GVariant* props = nullptr;
    // Each node is an id, a property dictionary and an array of boxed child nodes. "@a{sv}" hands
    // out a reference to the dictionary and "av" an allocated iterator, and both are released
    // further down.
    g_variant_get(node, "(i@a{sv}av)", &id, &props, &children);
    if (depth >= 0) {
        auto text_of = [&](const char* key) -> std::optional<std::string> {
            GVariant* value = g_variant_lookup_value(props, key, G_VARIANT_TYPE_STRING);
            if (!value)
                return std::nullopt;
            std::string text = g_variant_get_string(value, nullptr);
            g_variant_unref(value);
            return text;
        };
        auto flag_of = [&](const char* key) {
            GVariant* value = g_variant_lookup_value(props, key, G_VARIANT_TYPE_BOOLEAN);
            // An absent flag counts as true, because dbusmenu's default for both "enabled" and
            // "visible" is true and a server may leave defaults out.
            const bool flag = value ? g_variant_get_boolean(value) : true;
            if (value)
                g_variant_unref(value);
            return flag;
        };
        std::string text;
        if (text_of("type") == "separator") {
            text = "---";
        } else {
            text = shown_label(text_of("label").value_or(""));
            if (text_of("children-display") == "submenu")
                text += " >";
        }
        if (!flag_of("enabled"))
            text += " (disabled)";
        if (!flag_of("visible"))
            text += " (hidden)";
        rows.push_back({id, depth, text});
    }
    g_variant_unref(props);
    GVariant* child = nullptr;
    // Each step hands out a new reference to the unboxed child, released after its subtree has
    // been listed.
    while (g_variant_iter_next(children, "v", &child)) {
        flatten(child, depth + 1, rows);
        g_variant_unref(child);
    }
    g_variant_iter_free(children);
}

std::vector<std::string> texts_of(const std::vector<MenuRow>& rows)
{
    std::vector<std::string> texts;
    for (const MenuRow& row : rows)
        texts.push_back(std::string(static_cast<std::size_t>(row.depth) * 2, ' ') + row.text);
    return texts;
}

// The opaque colour most of an image's pixels have, as 0xRRGGBB.
unsigned main_colour(const std::string& png)
{
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    std::map<unsigned, int> counts;
    // A PNG that cannot be read gives a surface in an error state, not a null pointer. It still
    // has to be destroyed, and with nothing counted the result is 0.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < cairo_image_surface_get_height(image); ++y)
            for (int x = 0; x < cairo_image_surface_get_width(image); ++x) {
                // Cairo keeps a pixel as a native-endian 32-bit word with alpha in the top byte,
                // and rows lie `stride` bytes apart, which may be more than width * 4.
                const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
                // Leaves out transparent and partly transparent pixels. Cairo premultiplies
                // colours by alpha, so soft edges would otherwise count as darker shades of their
                // own.
                if ((pixel >> 24) == 0xff)
                    ++counts[pixel & 0xffffff];
            }
    }
    cairo_surface_destroy(image);
    unsigned best = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            best = colour;
            most = count;
        }
    return best;
}

std::pair<int, int> image_size(const std::string& png)
{
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    // Stays at -1 by -1 when the image cannot be read, which no real image size can equal.
    std::pair<int, int> size{-1, -1};
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS)
        size = {cairo_image_surface_get_width(image), cairo_image_surface_get_height(image)};
    cairo_surface_destroy(image);
    return size;
}

// The application's shell for the suite: the GTK shell's, except that what is posted after the
// application has gone is dropped (its redraw at the workers' stop comes after the test's end).
class ClosingShell final : public Shell {
public:
    explicit ClosingShell(GtkAppShell& to) : to_(to) {}
    // Only marks the shell as closed. Closures already posted stay queued in the GTK shell and
    // look at the flag when their turn comes.
    ~ClosingShell() override { open_->store(false); }

    bool window_exists(std::string_view label) override { return to_.window_exists(label); }
    ShellResult unminimise_window(std::string_view label) override { return to_.unminimise_window(label); }
    ShellResult show_window(std::string_view label) override { return to_.show_window(label); }
    ShellResult focus_window(std::string_view label) override { return to_.focus_window(label); }
    ShellResult close_window(std::string_view label) override { return to_.close_window(label); }
    ShellResult create_window(const app::WindowOptions& options) override { return to_.create_window(options); }
    kdbxmill::Result<bool, std::string> window_minimized(std::string_view label) override
    {
        return to_.window_minimized(label);
    }
    kdbxmill::Result<bool, std::string> window_visible(std::string_view label) override
    {
        return to_.window_visible(label);
    }
    void emit(std::string_view event, std::string_view payload) override { to_.emit(event, payload); }
    void emit_to(std::string_view label, std::string_view event, std::string_view payload) override
    {
        to_.emit_to(label, event, payload);
    }
    void renew_pages() override { to_.renew_pages(); }
    void file_dialog(const app::FileDialog& dialog, PathAnswer answer) override
    {
        to_.file_dialog(dialog, std::move(answer));
    }
    void message_dialog(const MessageDialog& dialog, ChoiceAnswer answer) override
    {
        to_.message_dialog(dialog, std::move(answer));
    }
    ShellResult write_clipboard(const kdbxmill::SecretText& text) override { return to_.write_clipboard(text); }
    kdbxmill::Result<kdbxmill::SecretText, std::string> read_clipboard() override { return to_.read_clipboard(); }
    void post(std::function<void()> closure) override
    {
        // The lambda holds its own share of the flag and does not touch `this`, so it may run
        // after this object is gone. It then finds false and drops the closure unrun, along with
        // whatever the closure would have reached in the destroyed application.
        to_.post([open = open_, closure = std::move(closure)] {
            if (open->load())
                closure();
        });
    }
    ShellResult set_menu_bar(const std::vector<MenuColumn>& columns) override { return to_.set_menu_bar(columns); }
    ShellResult set_menu_item_enabled(std::string_view id, bool enabled) override
    {
        return to_.set_menu_item_enabled(id, enabled);
    }
    ShellResult popup_menu(std::string_view label, const std::vector<app::MenuLine>& lines,
                           std::optional<MenuPoint> at) override
    {
        return to_.popup_menu(label, lines, at);
    }
    void notify(std::string_view title, std::string_view body) override { to_.notify(title, body); }
    ShellResult open_link(std::string_view url) override { return to_.open_link(url); }

private:
    GtkAppShell& to_;
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

// One notification as the daemon received it.
struct Shown {
    std::string summary;
    std::string body;
    friend bool operator==(const Shown&, const Shown&) = default;
};

// Lets GoogleTest print a readable summary and body when a comparison of notifications fails.
std::ostream& operator<<(std::ostream& out, const Shown& shown)
{
    return out << '{' << shown.summary << " | " << shown.body << '}';
}

// The bus session, the notification daemon, the GTK shell and the probe are made once and shared
// by the suite. The tray host, the tray and the application belong to a single test, which starts
// those it needs, and the destructor takes them down again. Since the daemon outlives the tests,
// its call log grows across them, and tests look only at what was added since they began.
class TrayDbus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session = new testing::GuiSession();
        services = new tarnwick::testing::TempDir();
        // The notification server first: the application finds its way to it at its first
        // notification and keeps it.
        notifier = new ChildProcess({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                                     "notification_daemon"},
                                    *services / "notifications.log");
        // Waits for the bus name, not just for the process: Python needs time between its start
        // and taking the name, and a notification sent in that gap would find no server.
        session->bus().wait_for_owner(notifications_name, "the notification daemon",
                                      [] { return notifier->running(); });
        ShellHooks hooks;
        hooks.allow_navigation = [](std::string_view uri) { return uri.starts_with("tarnwick:"); };
        hooks.invoke = [](CommandCall, CommandReply&) { return false; };
        auto assets = testing::test_assets({{"/index.html", {"text/html", "<!doctype html><title>tray</title>", true}}});
        shell = new GtkShell("org.tarnwick.TrayTest", std::move(assets), std::move(hooks),
                             WindowOptions{.label = "main", .title = "main", .visible = false});
        ASSERT_TRUE(shell->start().has_value());
        app_shell = new GtkAppShell(*shell);
        probe = new Probe(session->bus().address());
    }

    static void TearDownTestSuite()
    {
        // Reverse order of construction, since later objects use earlier ones: the probe and the
        // shells need the bus that the session owns. If the setup stopped at its assertion, the
        // remaining pointers are null and deleting them does nothing.
        delete probe;
        delete app_shell;
        delete shell;
        delete notifier;
        delete services;
        delete session;
    }

    ~TrayDbus() override
    {
        // The tray goes first, so redraws caused by the stopping workers find none and are
        // skipped. Pumping then runs what the workers posted while the application still exists.
        // The application holds a reference to the closing shell and so is destroyed before it;
        // the shell's destructor then disarms anything still queued.
        tray.reset();
        if (application) {
            stop_sync_workers(application->app);
            application->runtime.wait_idle();
            pump_for(std::chrono::milliseconds(100));
        }
        application.reset();
        desktop.reset();
        stop_watcher();
    }

    void start_watcher()
    {
        watcher = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/python3", TARNWICK_TRAY_WATCHER},
                                                 *services / "watcher.log");
        session->bus().wait_for_owner(watcher_name, "the tray host", [this] { return watcher->running(); });
    }

    void stop_watcher()
    {
        watcher.reset();
        // Waits until the bus has dropped the name, so that a following test or a new watcher does
        // not meet the old owner. Without a running watcher this holds at once.
        ASSERT_TRUE(pump_until([] { return !session->bus().name_has_owner(watcher_name); }));
    }

    // The items the tray host has taken, as "<bus name><object path>".
    std::vector<std::string> registered_items()
    {
        std::vector<std::string> items;
        Variant list = probe->property(watcher_name, "/StatusNotifierWatcher", watcher_name,
                                       "RegisteredStatusNotifierItems");
        if (!list)
            return items;
        GVariantIter iter;
        g_variant_iter_init(&iter, list.value);
        // "&s" lends a pointer into `list` without copying, so the text is copied into `items`
        // while the list is alive.
        const gchar* item = nullptr;
        while (g_variant_iter_next(&iter, "&s", &item))
            items.emplace_back(item);
        return items;
    }

    // Creates the tray "main" as the program does, with a handler that records the chosen ids,
    // and waits until the host has its item.
    void create_tray(TrayIcon::MenuHandler handler = nullptr)
    {
        if (!handler)
            handler = [this](std::string_view id) { chosen.emplace_back(id); };
        auto made = TrayIcon::create("main", "Tarnwick", std::move(handler));
        ASSERT_TRUE(made.has_value()) << made.error();
        tray = std::move(*made);
        // Creating the tray does not mean that the host has it: registration goes over the bus and
        // needs the main loop. The name and path below can be read only once the host lists the
        // item.
        ASSERT_TRUE(pump_until([&] { return !registered_items().empty(); })) << "the host got no item";
        const std::string item = registered_items().front();
        // A bus name contains no slash, so the first one begins the object path: ":1.7/a/b" splits
        // into ":1.7" and "/a/b".
        const std::size_t slash = item.find('/');
        item_name = item.substr(0, slash);
        item_path = item.substr(slash);
    }

    std::string item_text(const char* name)
    {
        return probe->text_property(item_name, item_path, "org.kde.StatusNotifierItem", name);
    }

    std::string menu_path()
    {
        Variant menu = probe->property(item_name, item_path, "org.kde.StatusNotifierItem", "Menu");
        return menu && g_variant_is_of_type(menu.value, G_VARIANT_TYPE_OBJECT_PATH)
                   ? g_variant_get_string(menu.value, nullptr)
                   : "";
    }

    std::vector<MenuRow> layout()
    {
        std::vector<MenuRow> rows;
        const char* const no_properties[] = {nullptr};
        // Asks for the children of the root (id 0) to any depth (-1). An empty list of property
        // names means all properties in dbusmenu. A failed call gives no rows.
        Variant reply = probe->call(item_name, menu_path(), "com.canonical.dbusmenu", "GetLayout",
                                    g_variant_new("(ii^as)", 0, -1, no_properties));
        if (!reply)
            return rows;
        guint32 revision = 0;
        GVariant* root = nullptr;
        g_variant_get(reply.value, "(u@(ia{sv}av))", &revision, &root);
        // Depth -1 keeps the invisible root out of the rows and puts the menu's own rows at depth
        // 0.
        flatten(root, -1, rows);
        g_variant_unref(root);
        return rows;
    }

    // Waits until the host's menu reads as expected; the last layout seen otherwise.
    ::testing::AssertionResult menu_reads(const std::vector<std::string>& expected)
    {
        std::vector<std::string> seen;
        // Each try fetches the whole layout again, and that call itself pumps the main loop, so a
        // pending redraw gets its chance to arrive. `seen` keeps the last answer for the failure
        // text.
        if (pump_until([&] { return (seen = texts_of(layout())) == expected; }, std::chrono::seconds(10)))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "the menu reads:";
        for (const std::string& line : seen)
            failure << "\n  |" << line;
        return failure;
    }

    // Clicks the row with that text (under the submenu with that label, when given) as a host does.
    // A status arriving between the host's reading and its click redraws the menu under new ids;
    // the host then reads the layout again and clicks the same row, as a host does on
    // LayoutUpdated.
    ::testing::AssertionResult click(const std::string& text, const std::string& submenu = "")
    {
        for (int attempt = 0;; ++attempt) {
            // Declared anew for each attempt, so an error from an earlier try cannot cause another
            // retry.
            std::string error;
            auto clicked = click_once(text, submenu, error);
            // At most five attempts, and a new one only when the server no longer knows the row's
            // id. A row that is not in the layout leaves `error` empty, so that failure is
            // returned at once.
            if (clicked || attempt == 4 || error.find("does not refer to a menu item") == std::string::npos)
                return clicked;
            pump_for(std::chrono::milliseconds(100));
        }
    }

    ::testing::AssertionResult click_once(const std::string& text, const std::string& submenu, std::string& error)
    {
        const std::vector<MenuRow> rows = layout();
        bool inside = submenu.empty();
        for (const MenuRow& row : rows) {
            // Each top-level row opens or ends the search area. To click "Pause" under "b", the
            // row "a >" sets `inside` to false and its "Pause" is passed over, then "b >" sets it
            // to true and the next "Pause" matches. Without a submenu `inside` stays true and only
            // depth 0 is compared.
            if (!submenu.empty() && row.depth == 0)
                inside = row.text == submenu + " >";
            if (inside && row.depth == (submenu.empty() ? 0 : 1) && row.text == text) {
                // Event takes the row's id, the event type, a data value and a timestamp; a click
                // needs no data, so a zero is sent. Success tells only that the call was answered,
                // and tests wait separately for what the click brings about.
                Variant done = probe->call(item_name, menu_path(), "com.canonical.dbusmenu", "Event",
                                           g_variant_new("(isvu)", row.id, "clicked", g_variant_new_int32(0), 0u),
                                           &error);
                if (!done)
                    return ::testing::AssertionFailure() << "Event: " << error;
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "no row " << text << " in " << submenu;
    }

    // Every notification the daemon received, oldest first.
    std::vector<Shown> notifications()
    {
        std::vector<Shown> shown;
        // The mock daemon logs the calls it receives, and GetCalls returns them as time, method
        // name and boxed arguments. The log is read whole each time, so indices into the result
        // stay valid from one reading to the next.
        Variant calls = probe->call(notifications_name, "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
                                    "GetCalls", nullptr);
        if (!calls)
            return shown;
        GVariantIter* iter = nullptr;
        g_variant_get(calls.value, "(a(tsav))", &iter);
        guint64 time = 0;
        const gchar* method = nullptr;
        GVariantIter* arguments = nullptr;
        while (g_variant_iter_next(iter, "(t&sav)", &time, &method, &arguments)) {
            std::vector<std::string> texts;
            GVariant* argument = nullptr;
            while (g_variant_iter_next(arguments, "v", &argument)) {
                // Arguments that are not strings are kept as empty texts, so the positions still
                // match Notify's signature: summary at index 3, body at index 4.
                texts.push_back(g_variant_is_of_type(argument, G_VARIANT_TYPE_STRING)
                                    ? g_variant_get_string(argument, nullptr)
                                    : "");
                g_variant_unref(argument);
            }
            g_variant_iter_free(arguments);
            // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
            if (std::string_view(method) == "Notify" && texts.size() >= 5)
                shown.push_back({texts[3], texts[4]});
        }
        g_variant_iter_free(iter);
        return shown;
    }

    // The application over the GTK shell, its tray models going to the tray.
    void start_application()
    {
        desktop = std::make_unique<ClosingShell>(*app_shell);
        application = std::make_unique<testing::SyncApp>(*desktop);
        application->environment().show_tray = [this](const TrayModel& model) {
            // Checked at each redraw, because the application may run before the tray is created
            // and after it is gone; models arriving then are dropped.
            if (tray) {
                ASSERT_TRUE(tray->show(model).has_value());
            }
        };
    }

    // A database with a remote nothing listens at, its password kept.
    config::DatabaseEntry database_entry(const char* name)
    {
        config::DatabaseEntry entry{.path = application->dir / name,
                                    .remote_url = std::string("https://127.0.0.1:9/") + name,
                                    .username = "u"};
        (void)application->memory_keyring()->store(keyring_account("u", *entry.remote_url), kdbxmill::SecretText("pw"));
        return entry;
    }

    void sync_databases(std::initializer_list<const char*> names)
    {
        config::Config config;
        config.settings.poll_interval_secs = 0;
        for (const char* name : names)
            config.database.push_back(database_entry(name));
        // The state gets the same configuration as the supervisor, because "Sync all" later
        // supervises from the state: a database added there gets its worker then.
        application->state().config.with([&](config::Config& c) { c = config; });
        supervise_sync(application->app, config);
    }

    std::optional<sync::SyncStatus> status_of(const char* name)
    {
        // Empty for a database without a worker, so tests check for a value before they read the
        // tag.
        return sync_status_of(application->state().sync_workers, application->dir / name);
    }

    inline static testing::GuiSession* session = nullptr;
    inline static tarnwick::testing::TempDir* services = nullptr;
    inline static ChildProcess* notifier = nullptr;
    inline static GtkShell* shell = nullptr;
    inline static GtkAppShell* app_shell = nullptr;
    inline static Probe* probe = nullptr;

    std::unique_ptr<ChildProcess> watcher;
    std::unique_ptr<TrayIcon> tray;
    std::string item_name;
    std::string item_path;
    // Ids in the order of the clicks, filled by create_tray's default handler; a test that passes
    // its own handler leaves this empty.
    std::vector<std::string> chosen;
    std::unique_ptr<ClosingShell> desktop;
    std::unique_ptr<testing::SyncApp> application;
};

using Status = sync::SyncStatus;

// Five minutes before the suite's standing clock.
Status synced() { return Status::Idle{sync::SyncRecord{"\"e1\"", "ab", "20231114T220820.000Z"}}; }
// An Idle status without a record is what the menu calls "Never synced"; synced() differs only in
// carrying a record with its time.
Status never() { return Status::Idle{}; }
Status paused() { return Status::Paused{}; }

struct TrayCase {
    const char* name;
    std::vector<StatusRow> rows;
    const char* title;
    const char* icon;
    unsigned colour;
    // Rows as texts_of writes them: two spaces of indent in a submenu, " >" after its label, "
    // (disabled)" after a row that cannot be chosen.
    std::vector<std::string> menu;
};

// Draws one state after another on the same tray and reads each back over the bus, then clicks
// rows of the last menu. The order of the cases matters: the clicks below need the all-paused menu
// to be the one left standing.
TEST_F(TrayDbus, TheHostShowsTheTitleTheIconAndTheMenuOfEachState)
{
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    ASSERT_NO_FATAL_FAILURE(create_tray());
    EXPECT_EQ(item_text("Id"), "main");
    EXPECT_EQ(item_text("Status"), "Active");
    EXPECT_EQ(item_text("Category"), "ApplicationStatus");
    // As created, before the first redraw.
    EXPECT_EQ(item_text("Title"), "Tarnwick");
    EXPECT_EQ(item_text("IconName"), "tarnwick-idle");

    // The underscore in team_vault tests the escaping of labels: sent unescaped, it would be taken
    // for a mnemonic mark and the row would read "teamvault".
    const std::filesystem::path a = "/d/a.kdbx", b = "/d/b.kdbx", team = "/d/team_vault.kdbx";
    const Status conflict = Status::Conflict{"/d/a.conflict.kdbx", "20231114T220000.000Z", false};
    const Status error = Status::Error{"connection refused"};
    // With one database its rows stand directly in the menu; with two or more each gets a submenu,
    // and the rows for all follow. "2 of 3" counts the databases that are not paused, the never
    // synced b included. "Resume all" appears only where all are paused, and a conflict takes the
    // title ahead of an error.
    const std::vector<TrayCase> cases = {
        {"none", {}, "Tarnwick: Never synced", "tarnwick-idle", 0x3296D8,
         {"No database syncs (disabled)", "---", "Open Tarnwick", "Quit"}},
        {"one paused", {{a, paused()}}, "Tarnwick: Paused", "tarnwick-paused", 0x9AA0A6,
         {"Paused (disabled)", "Sync now", "Resume", "---", "Open Tarnwick", "Quit"}},
        {"three synced",
         {{a, synced()}, {b, synced()}, {team, synced()}},
         "Tarnwick: 3 databases synced",
         "tarnwick-idle",
         0x3296D8,
         {"a >", "  Synced 5 min ago (disabled)", "  Sync now", "  Pause", "b >", "  Synced 5 min ago (disabled)",
          "  Sync now", "  Pause", "team_vault >", "  Synced 5 min ago (disabled)", "  Sync now", "  Pause", "---",
          "Sync all", "Pause all", "---", "Open Tarnwick", "Quit"}},
        {"two of three, one of them paused",
         {{a, synced()}, {b, never()}, {team, paused()}},
         "Tarnwick: 2 of 3 databases synced",
         "tarnwick-idle",
         0x3296D8,
         {"a >", "  Synced 5 min ago (disabled)", "  Sync now", "  Pause", "b >", "  Never synced (disabled)",
          "  Sync now", "  Pause", "team_vault >", "  Paused (disabled)", "  Sync now", "  Resume", "---", "Sync all",
          "Pause all", "---", "Open Tarnwick", "Quit"}},
        {"conflict and error",
         {{a, conflict}, {b, error}},
         "Tarnwick: a - Conflict",
         "tarnwick-attention",
         0xF0883E,
         {"a >", "  Conflict (disabled)", "  Sync now", "  Pause", "b >", "  Error: connection refused (disabled)",
          "  Sync now", "  Pause", "---", "Sync all", "Pause all", "---", "Open Tarnwick", "Quit"}},
        {"one syncing", {{a, Status::Syncing{}}}, "Tarnwick: Syncing", "tarnwick-syncing", 0x3296D8,
         {"Syncing (disabled)", "Sync now", "Pause", "---", "Open Tarnwick", "Quit"}},
        {"all paused",
         {{a, paused()}, {b, paused()}},
         "Tarnwick: Paused",
         "tarnwick-paused",
         0x9AA0A6,
         {"a >", "  Paused (disabled)", "  Sync now", "  Resume", "b >", "  Paused (disabled)", "  Sync now",
          "  Resume", "---", "Sync all", "Resume all", "---", "Open Tarnwick", "Quit"}},
    };
    // Stands still, so "Synced 5 min ago" does not depend on how long the cases take.
    const tarnwick::testing::ManualClock clock;
    for (const TrayCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tray->show(tray_model(c.rows, clock)).has_value());
        // Comes before the property checks because it waits for the redraw to reach the bus, while
        // the reads below ask just once.
        EXPECT_TRUE(menu_reads(c.menu));
        EXPECT_EQ(item_text("Title"), c.title);
        // The tooltip is also the icon's description.
        EXPECT_EQ(item_text("IconAccessibleDesc"), c.title);
        EXPECT_EQ(item_text("IconName"), c.icon);
        // The item names a folder and an icon name, and a host joins the two. The test does the
        // same, so it examines the very file that a host would load.
        const std::string folder = item_text("IconThemePath");
        const std::string image = folder + "/" + item_text("IconName") + ".png";
        EXPECT_EQ(image_size(image), std::make_pair(44, 44));
        EXPECT_EQ(main_colour(image), c.colour) << std::hex << main_colour(image);
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // The mask removes the file type bits and leaves the permissions: the icon folder is open
        // to its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // Clicking passes the row's own id to the handler. A host offers no click on a disabled row;
    // one that comes anyway brings "status", which the tray's actions ignore.
    ASSERT_TRUE(menu_reads(cases.back().menu));
    EXPECT_TRUE(click("Resume", "b"));
    EXPECT_TRUE(click("Sync now", "a"));
    EXPECT_TRUE(click("Resume all"));
    EXPECT_TRUE(click("Paused (disabled)", "a"));
    EXPECT_TRUE(click("Open Tarnwick"));
    EXPECT_TRUE(pump_until([&] { return chosen.size() >= 5; }));
    // Goes on pumping after the fifth id, so that a surplus or repeated click would show up in the
    // exact comparison below.
    pump_for(std::chrono::milliseconds(200));
    // "Resume" arrives as "pause:" with the path and "Resume all" as "pause-all": the id stays the
    // same whichever way the label reads, so the handler has to decide the direction from the
    // present state.
    const std::vector<std::string> expected = {"pause:/d/b.kdbx", "sync:/d/a.kdbx", "pause-all", "status", "open"};
    EXPECT_EQ(chosen, expected);
}

// Puts the program's own menu handler behind the tray, over real workers. Each step starts from
// the state the one before it left, so steps cannot be reordered freely.
TEST_F(TrayDbus, ClickedRowsRunTheTrayActions)
{
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    start_application();
    int opened = 0;
    int exited = 0;
    ASSERT_NO_FATAL_FAILURE(create_tray([&](std::string_view id) {
        on_tray_menu(application->app, id, TrayWindowHooks{[&] { ++opened; }, [&] { ++exited; }});
    }));
    // Comes after the tray is created, since the show_tray hook drops models while there is no
    // tray, and the first menu would then not appear.
    sync_databases({"a.kdbx", "b.kdbx"});
    ASSERT_TRUE(menu_reads({"a >", "  Never synced (disabled)", "  Sync now", "  Pause", "b >",
                            "  Never synced (disabled)", "  Sync now", "  Pause", "---", "Sync all", "Pause all", "---",
                            "Open Tarnwick", "Quit"}));
    EXPECT_EQ(item_text("Title"), "Tarnwick: Never synced");

    // Pausing one: the worker pauses, and the redraw its status brings shows it.
    ASSERT_TRUE(click("Pause", "a"));
    EXPECT_TRUE(menu_reads({"a >", "  Paused (disabled)", "  Sync now", "  Resume", "b >", "  Never synced (disabled)",
                            "  Sync now", "  Pause", "---", "Sync all", "Pause all", "---", "Open Tarnwick", "Quit"}));
    // Asserted first, because the next line dereferences the status.
    ASSERT_TRUE(status_of("a.kdbx"));
    EXPECT_EQ(status_of("a.kdbx")->tag(), Status::Tag::Paused);

    // One is paused, so "Pause all" pauses every one; then it reads "Resume all" and resumes all.
    ASSERT_TRUE(click("Pause all"));
    EXPECT_TRUE(menu_reads({"a >", "  Paused (disabled)", "  Sync now", "  Resume", "b >", "  Paused (disabled)",
                            "  Sync now", "  Resume", "---", "Sync all", "Resume all", "---", "Open Tarnwick", "Quit"}));
    EXPECT_EQ(item_text("Title"), "Tarnwick: Paused");
    EXPECT_EQ(item_text("IconName"), "tarnwick-paused");
    ASSERT_TRUE(click("Resume all"));
    EXPECT_TRUE(menu_reads({"a >", "  Never synced (disabled)", "  Sync now", "  Pause", "b >",
                            "  Never synced (disabled)", "  Sync now", "  Pause", "---", "Sync all", "Pause all", "---",
                            "Open Tarnwick", "Quit"}));

    // The status rows do nothing.
    ASSERT_TRUE(click("Never synced (disabled)", "a"));
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // reaction time to appear.
    pump_for(std::chrono::milliseconds(200));
    EXPECT_EQ(opened + exited, 0);
    EXPECT_EQ(status_of("a.kdbx")->tag(), Status::Tag::Idle);

    // A worker that ended is started again by its "Sync now".
    const auto runs = [&](const char* name) {
        return send_to_worker(application->state().sync_workers, application->dir / name,
                              sync::SyncControl::local_change());
    };
    stop_sync_worker(application->state(), application->dir / "b.kdbx");
    // Makes sure the worker is gone first; otherwise the check after "Sync now" would pass without
    // a restart.
    ASSERT_FALSE(runs("b.kdbx"));
    ASSERT_TRUE(click("Sync now", "b"));
    EXPECT_TRUE(pump_until([&] { return runs("b.kdbx"); }));

    // "Sync all" supervises first, so a database added to the configuration since gets its
    // worker, and then every one runs a pass (which fails: nothing listens at the remote).
    const config::DatabaseEntry added = database_entry("c.kdbx");
    // Changes only the configuration and supervises nothing, so c.kdbx has no worker until "Sync
    // all" is clicked.
    application->state().config.with([&](config::Config& c) { c.database.push_back(added); });
    ASSERT_FALSE(status_of("c.kdbx"));
    ASSERT_TRUE(click("Sync all"));
    const auto failed = [&](const char* name) {
        const auto status = status_of(name);
        return status && status->tag() == Status::Tag::Error;
    };
    // The condition needs all three in Error at the same moment: a and b show that their workers
    // ran a pass, c that it was given a worker as well.
    EXPECT_TRUE(pump_until([&] { return failed("a.kdbx") && failed("b.kdbx") && failed("c.kdbx"); },
                           std::chrono::seconds(30)));

    // "Open Tarnwick" and "Quit" do what they say.
    ASSERT_TRUE(click("Open Tarnwick"));
    EXPECT_TRUE(pump_until([&] { return opened == 1; }));
    ASSERT_TRUE(click("Quit"));
    EXPECT_TRUE(pump_until([&] { return exited == 1; }));
    EXPECT_TRUE(application->state().quitting.load());
    // The workers are gone, and the tray says so.
    EXPECT_TRUE(menu_reads({"No database syncs (disabled)", "---", "Open Tarnwick", "Quit"}));
}

TEST_F(TrayDbus, AFailedSyncIsANotificationNamingTheDatabase)
{
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    start_application();
    ASSERT_NO_FATAL_FAILURE(
        create_tray([&](std::string_view id) { on_tray_menu(application->app, id, TrayWindowHooks{}); }));
    sync_databases({"a.kdbx", "b.kdbx"});
    // The daemon's log still holds what earlier tests sent, so the new notification is found by
    // its position. The count is taken before the click, which keeps the failure it causes out of
    // it.
    const std::size_t before = notifications().size();
    ASSERT_TRUE(menu_reads({"a >", "  Never synced (disabled)", "  Sync now", "  Pause", "b >",
                            "  Never synced (disabled)", "  Sync now", "  Pause", "---", "Sync all", "Pause all", "---",
                            "Open Tarnwick", "Quit"}));
    ASSERT_TRUE(click("Sync now", "a"));
    ASSERT_TRUE(pump_until([&] { return notifications().size() > before; }, std::chrono::seconds(30)));
    const auto status = status_of("a.kdbx");
    ASSERT_TRUE(status && status->tag() == Status::Tag::Error);
    // Taken from the worker's status instead of being written out, since the wording of a refused
    // connection comes from the network code.
    const std::string message = status->get<Status::Error>()->message;
    // With two databases syncing, the title names the one that failed; the body is its error.
    EXPECT_EQ(notifications().at(before), (Shown{"Sync failed - a", message}));
    // The title carries the status text, while the notification's body carries the bare error
    // message.
    EXPECT_EQ(item_text("Title"), "Tarnwick: a - " + sync::status_text(*status));
    EXPECT_EQ(item_text("IconName"), "tarnwick-attention");
}

TEST_F(TrayDbus, NotificationsReachTheDaemonWithTheirTitleAndText)
{
    const std::size_t before = notifications().size();
    const std::vector<Shown> sent = {
        {"Sync conflict", "Both copies changed and could not be merged. Choose a side in the sync panel."},
        {"Sync failed - team.vault", "401 Unauthorized"},
        // A server's text is shown as it is, markup characters and all.
        {"Sync failed", "request failed: <html> & \"quotes\""},
    };
    for (const Shown& one : sent)
        app_shell->notify(one.summary, one.body);
    // Delivery is asynchronous, so the test waits until at least as many calls as it sent have
    // been logged.
    ASSERT_TRUE(pump_until([&] { return notifications().size() >= before + sent.size(); }));
    const std::vector<Shown> all = notifications();
    // Compares everything logged since `before`, so order counts, and an extra notification fails
    // the test just as a lost one does.
    EXPECT_EQ(std::vector<Shown>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), sent);
}

TEST_F(TrayDbus, WithoutATrayHostThereIsNoTrayAndNothingBreaks)
{
    // Holds because the fixture's destructor waits for the watcher's name to leave the bus after
    // each test.
    ASSERT_FALSE(session->bus().name_has_owner(watcher_name));
    auto made = TrayIcon::create("main", "Tarnwick", [this](std::string_view id) { chosen.emplace_back(id); });
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "the session has no tray (no StatusNotifierWatcher on its bus)");
    // Nothing is offered on the bus for a host to find.
    GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    std::string error;
    // g_bus_get_sync returns the connection that the whole process shares, so its unique name
    // addresses the program itself, not the probe. The call is expected to fail there, as no
    // object answers at the item's path.
    Variant item = probe->call(g_dbus_connection_get_unique_name(own), "/org/ayatana/NotificationItem/main",
                               "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), &error);
    g_object_unref(own);
    EXPECT_FALSE(item) << "an item is offered";
    // The application without a tray: redraws and a supervision do nothing to the desktop.
    start_application();
    // Takes away the hook that start_application installed, so the redraw requested below runs
    // with no tray function at all.
    application->environment().show_tray = nullptr;
    sync_databases({"a.kdbx"});
    schedule_tray_redraw(application->app);
    pump_for(std::chrono::milliseconds(300));
    // Supervision has to work without a tray: the worker exists and reports a status.
    ASSERT_TRUE(status_of("a.kdbx"));
}

TEST_F(TrayDbus, RedrawsDoNotPileUpMenus)
{
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    ASSERT_NO_FATAL_FAILURE(create_tray());
    const tarnwick::testing::ManualClock clock;
    // A GTK menu has a toplevel window of its own, so menus left over from redraws show up as a
    // growing count. g_list_free releases only the list; the windows in it belong to GTK.
    auto toplevels = [] {
        GList* all = gtk_window_list_toplevels();
        const guint count = g_list_length(all);
        g_list_free(all);
        return count;
    };
    ASSERT_TRUE(tray->show(tray_model({{"/d/a.kdbx", never()}, {"/d/b.kdbx", never()}}, clock)).has_value());
    pump_for(std::chrono::milliseconds(100));
    // Counted after the first model is shown, so the baseline already includes the windows of one
    // complete menu.
    const guint before = toplevels();
    // Every status change redraws the tray as a whole.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(tray->show(tray_model({{"/d/a.kdbx", i % 2 ? paused() : never()}, {"/d/b.kdbx", never()}}, clock))
                        .has_value());
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(toplevels(), before);
    EXPECT_TRUE(menu_reads({"a >", "  Paused (disabled)", "  Sync now", "  Resume", "b >", "  Never synced (disabled)",
                            "  Sync now", "  Pause", "---", "Sync all", "Pause all", "---", "Open Tarnwick", "Quit"}));
    // The tray gone, its item is gone from the bus.
    tray.reset();
    std::string error;
    // The item's name and path were saved as strings by create_tray, so they can still be asked
    // for after the tray is destroyed.
    EXPECT_FALSE(probe->call(item_name, item_path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), &error));
}

TEST_F(TrayDbus, TheTrayOutlivesItsHostAndReturnsToANewOne)
{
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    ASSERT_NO_FATAL_FAILURE(create_tray());
    const tarnwick::testing::ManualClock clock;
    ASSERT_TRUE(tray->show(tray_model({{"/d/a.kdbx", paused()}}, clock)).has_value());
    ASSERT_TRUE(menu_reads({"Paused (disabled)", "Sync now", "Resume", "---", "Open Tarnwick", "Quit"}));
    // The host goes (a panel restarting): redraws go on without it.
    stop_watcher();
    // Lets the program notice that the host is gone before the next model arrives, so the redraw
    // really happens without one.
    pump_for(std::chrono::milliseconds(500));
    // Differs from the model the first host saw; the new host must show this one, which proves
    // that a redraw made without a host is kept.
    ASSERT_TRUE(tray->show(tray_model({{"/d/a.kdbx", Status::Syncing{}}}, clock)).has_value());
    pump_for(std::chrono::milliseconds(500));
    // A new host takes the item again, as it is now.
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    ASSERT_TRUE(pump_until([&] { return !registered_items().empty(); })) << "the item did not come back";
    // Name and path are those from before the restart: the same item registered again, and the
    // saved item_name and item_path stay good for the calls below.
    EXPECT_EQ(registered_items().front(), item_name + item_path);
    EXPECT_EQ(item_text("Title"), "Tarnwick: Syncing");
    EXPECT_TRUE(menu_reads({"Syncing (disabled)", "Sync now", "Pause", "---", "Open Tarnwick", "Quit"}));
    EXPECT_TRUE(click("Pause"));
    // The comparison is with the whole list, so exactly one id must have arrived: the handler
    // survived the change of hosts and was called once.
    EXPECT_TRUE(pump_until([&] { return chosen == std::vector<std::string>{"pause:/d/a.kdbx"}; }));
}

}  // namespace
}  // namespace tarnwick::app::gtk
