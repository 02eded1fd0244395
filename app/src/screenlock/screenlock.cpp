/*
 * Watches logind over a private system bus connection and runs a lock job when the session reads
 * as locked or the machine is about to sleep. A dedicated thread owns the conversation: it finds
 * the session, connects signal handlers and then sits in a GLib loop, whose context also receives
 * the request to stop. The handlers share one Watch on that thread's stack, so they are
 * disconnected before it goes. The watcher itself lives in the application's states, and its
 * thread must be joined before the runtime that takes the lock jobs is destroyed.
 */
#include "screenlock/screenlock.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gio/gio.h>

#include "app/app_handle.hpp"
#include "runtime/runtime.hpp"
#include "shell/glib_ref.hpp"
#include "unlock/vault_lifecycle.hpp"

namespace tarnwick::app {
namespace {

constexpr const char* login1 = "org.freedesktop.login1";
constexpr const char* manager_path = "/org/freedesktop/login1";
constexpr const char* manager_interface = "org.freedesktop.login1.Manager";
constexpr const char* user_interface = "org.freedesktop.login1.User";
constexpr const char* session_interface = "org.freedesktop.login1.Session";

using OwnedVariant = GlibRef<GVariant, &g_variant_unref>;

// A GError taken as our error text, and freed.
std::string take_error(GError* taken)
{
    // Takes ownership: the error is freed on return, after its message has been copied into the
    // returned string. A null error yields the fixed text.
    g_autoptr(GError) error = taken;
    return error ? error->message : "unknown D-Bus failure";
}

using Step = kdbxmill::Result<void, std::string>;

// Blocks until the proxy is set up. Its signals are later delivered on the context that is the
// thread's default at this moment, which is why watch_login1 pushes its own context first.
kdbxmill::Result<GlibRef<GDBusProxy>, std::string> make_proxy(GDBusConnection* connection, const char* path,
                                                              const char* interface, GDBusProxyFlags flags)
{
    GError* error = nullptr;
    GDBusProxy* proxy =
        g_dbus_proxy_new_sync(connection, flags, nullptr, login1, path, interface, nullptr, &error);
    if (!proxy)
        return kdbxmill::fail(take_error(error));
    return GlibRef<GDBusProxy>(proxy);
}

// The method's one reply value, which must have the type.
kdbxmill::Result<OwnedVariant, std::string> call(GDBusProxy* proxy, const char* method, GVariant* arguments,
                                                 const char* reply_type)
{
    GError* error = nullptr;
    // The call consumes the arguments when they come fresh from g_variant_new, so callers do not
    // free them. The timeout of -1 is GDBus's default one.
    GVariant* reply = g_dbus_proxy_call_sync(proxy, method, arguments, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply)
        return kdbxmill::fail(take_error(error));
    OwnedVariant owned(reply);
    // Checked before unpacking, since the callers read the child as the type they asked for.
    // Replies are tuples: for "(o)" the child returned below is the bare object path.
    if (!g_variant_is_of_type(reply, G_VARIANT_TYPE(reply_type)))
        return kdbxmill::fail(fmt::format("{} answered the type {} instead of {}", method,
                                          g_variant_get_type_string(reply), reply_type));
    // The child carries a reference of its own, so it outlives the tuple that is released here.
    return OwnedVariant(g_variant_get_child_value(reply, 0));
}

// A property from the proxy's cache, else asked with Properties.Get.
kdbxmill::Result<OwnedVariant, std::string> read_property(GDBusProxy* proxy, const char* name)
{
    // The cached value comes with a reference for the caller, which the wrapper takes over.
    if (GVariant* cached = g_dbus_proxy_get_cached_property(proxy, name))
        return OwnedVariant(cached);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(proxy), login1, g_dbus_proxy_get_object_path(proxy),
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", g_dbus_proxy_get_interface_name(proxy), name),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply)
        return kdbxmill::fail(take_error(error));
    OwnedVariant held(reply);
    GVariant* value = nullptr;
    // Unpacks the variant box: the "v" format gives a new reference to the inner value, while the
    // outer reply is released separately.
    g_variant_get(reply, "(v)", &value);
    return OwnedVariant(value);
}

// Our session: the one of our process, else the user's display session.
kdbxmill::Result<std::string, std::string> session_path(GDBusConnection* connection, GDBusProxy* manager)
{
    // A process outside any session, such as one started by the user's service manager, gets an
    // error here; that error is dropped and the lookup goes on through the user.
    if (auto own = call(manager, "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)"))
        return std::string(g_variant_get_string(own->get(), nullptr));
    struct stat self{};
    if (stat("/proc/self", &self) != 0)
        return kdbxmill::fail(fmt::format("/proc/self: {}", std::strerror(errno)));
    // The owner of /proc/self supplies the user number that logind is asked about.
    auto user = TRY(call(manager, "GetUser", g_variant_new("(u)", static_cast<guint32>(self.st_uid)), "(o)"));
    auto user_proxy =
        TRY(make_proxy(connection, g_variant_get_string(user.get(), nullptr), user_interface, G_DBUS_PROXY_FLAGS_NONE));
    auto display = TRY(read_property(user_proxy.get(), "Display"));
    // Display is a pair of session id and object path. The type has to be checked first, because
    // g_variant_get requires a matching format.
    if (!g_variant_is_of_type(display.get(), G_VARIANT_TYPE("(so)")))
        return kdbxmill::fail(fmt::format("Display has the type {} instead of (so)", g_variant_get_type_string(display.get())));
    const gchar* path = nullptr;
    // The ampersands borrow the text from the variant instead of copying it, so the path is valid
    // only while display lives; the return copies it. The null skips the session id.
    g_variant_get(display.get(), "(&s&o)", nullptr, &path);
    return std::string(path);
}

// The loop's state, reached from the signal handlers.
struct Watch {
    const std::function<void()>* lock_job = nullptr;
    GMainLoop* loop = nullptr;
    GDBusProxy* session = nullptr;
    std::optional<std::string> failure;

    void fail(std::string text)
    {
        // The first failure is kept, as later ones may merely follow from it.
        if (!failure)
            failure = std::move(text);
        g_main_loop_quit(loop);
    }

    void locked_hint_notice()
    {
        // A bus that went away ends the watch: the cache empties then, which is no reading.
        if (g_dbus_connection_is_closed(g_dbus_proxy_get_connection(session))) {
            g_main_loop_quit(loop);
            return;
        }
        // logind leaving the bus (restarting, or the bus shutting down and dropping its clients
        // one by one) empties the cache too: no reading either. A new logind's values come as a
        // notice of their own.
        if (g_autofree gchar* owner = g_dbus_proxy_get_name_owner(session); !owner)
            return;
        // Reads the current value rather than one passed by the notice, so a changed and an
        // invalidated property take the same route.
        auto value = read_property(session, "LockedHint");
        if (!value) {
            // The connection may close during the read itself; that is an ordinary end of the
            // watch, not a failure to report.
            if (g_dbus_connection_is_closed(g_dbus_proxy_get_connection(session))) {
                g_main_loop_quit(loop);
                return;
            }
            return fail(value.error());
        }
        if (!g_variant_is_of_type(value->get(), G_VARIANT_TYPE_BOOLEAN))
            return fail(fmt::format("LockedHint has the type {} instead of b", g_variant_get_type_string(value->get())));
        // False is ignored: unlocking the session does not unlock the vault. Repeated true
        // readings each run the job again.
        if (g_variant_get_boolean(value->get()))
            (*lock_job)();
    }
};

// Filters the notices: only one that names LockedHint leads to a reading. A change of another
// session property alone would otherwise run the lock job again while the session stays locked.
void on_properties_changed(GDBusProxy*, GVariant* changed, const gchar* const* invalidated, gpointer data)
{
    auto* watch = static_cast<Watch*>(data);
    // No type is demanded here, so a hint of the wrong type still counts as mentioned and is
    // reported by locked_hint_notice.
    g_autoptr(GVariant) changed_hint = g_variant_lookup_value(changed, "LockedHint", nullptr);
    bool mentioned = changed_hint != nullptr;
    // The list of names ends with a null pointer.
    for (const gchar* const* name = invalidated; name && *name && !mentioned; ++name)
        mentioned = std::strcmp(*name, "LockedHint") == 0;
    if (mentioned)
        watch->locked_hint_notice();
}

void on_manager_signal(GDBusProxy*, const gchar*, const gchar* signal, GVariant* body, gpointer data)
{
    auto* watch = static_cast<Watch*>(data);
    // The proxy delivers the manager's other signals through this handler too.
    if (std::strcmp(signal, "PrepareForSleep") != 0)
        return;
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(b)")))
        return watch->fail(fmt::format("PrepareForSleep carried {} instead of one boolean", g_variant_get_type_string(body)));
    gboolean sleeping = FALSE;
    g_variant_get(body, "(b)", &sleeping);
    // logind sends true before sleep and false after waking; only the first locks.
    if (sleeping)
        (*watch->lock_job)();
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer data)
{
    g_main_loop_quit(static_cast<Watch*>(data)->loop);
}

}  // namespace

struct LoginWatchStop::Loop {
    // The context is declared first because the loop is created on it.
    GlibRef<GMainContext, &g_main_context_unref> context{g_main_context_new()};
    GlibRef<GMainLoop, &g_main_loop_unref> loop{g_main_loop_new(context.get(), FALSE)};
};

LoginWatchStop::LoginWatchStop() : loop_(std::make_unique<Loop>()) {}

LoginWatchStop::~LoginWatchStop() = default;

void LoginWatchStop::stop()
{
    // An idle source on the watch's context: it quits the loop as soon as the loop runs, also
    // when it has not started yet.
    g_autoptr(GSource) source = g_idle_source_new();
    // The source holds its own reference to the loop, dropped by the destroy notifier, so the
    // pointer stays valid however late the callback runs.
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(loop_->loop.get()), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
    // Attaching is allowed from another thread and wakes a context that is blocked waiting. The
    // context keeps its own reference to the source, so ours can go at the end of the scope.
    g_source_attach(source, loop_->context.get());
}

namespace {

// Holds the whole conversation from connecting to the loop's end. Setup failures return early
// through TRY, before a handler is connected; later ones are collected in the watch and returned
// after the handlers are gone.
Step converse(GMainLoop* main_loop, const std::function<void()>& lock_job, std::atomic<bool>& watching)
{
    // An empty variable counts as unset and leads to the usual socket.
    const char* from_environment = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string address = from_environment && *from_environment
                                    ? from_environment
                                    : "unix:path=/var/run/dbus/system_bus_socket";
    GError* error = nullptr;
    // Opens a connection of its own instead of GIO's shared one. The message bus flag makes GIO
    // register with the bus, which is needed before names can be called.
    GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!raw)
        return kdbxmill::fail(take_error(error));
    GlibRef<GDBusConnection> connection(raw);
    // Losing the bus must end only the watch; with exit-on-close set, GIO would raise SIGTERM for
    // the whole process.
    g_dbus_connection_set_exit_on_close(raw, FALSE);
    // Only the manager's methods and signals are used, so its properties are not fetched.
    auto manager = TRY(make_proxy(raw, manager_path, manager_interface, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES));
    const std::string path = TRY(session_path(raw, manager.get()));
    // This proxy loads its properties, which fills the cache for the first reading below. With the
    // flag, an invalidated property is fetched again and then announced with its new value.
    auto session = TRY(make_proxy(raw, path.c_str(), session_interface, G_DBUS_PROXY_FLAGS_GET_INVALIDATED_PROPERTIES));

    Watch watch{.lock_job = &lock_job, .loop = main_loop, .session = session.get(), .failure = std::nullopt};
    // The handlers are connected before the first reading, so a change arriving in between stays
    // queued for the loop instead of being missed.
    const gulong sleep_handler = g_signal_connect(manager.get(), "g-signal", G_CALLBACK(on_manager_signal), &watch);
    const gulong hint_handler =
        g_signal_connect(session.get(), "g-properties-changed", G_CALLBACK(on_properties_changed), &watch);
    const gulong closed_handler = g_signal_connect(raw, "closed", G_CALLBACK(on_closed), &watch);
    // The value first learnt counts as a notice: a session locked already locks the vault.
    if (const OwnedVariant first{g_dbus_proxy_get_cached_property(session.get(), "LockedHint")})
        watch.locked_hint_notice();
    // Quitting a loop that is not running yet has no effect on a later run, so a failure of the
    // first reading has to be tested here or the loop would wait on.
    if (!watch.failure) {
        watching = true;
        g_main_loop_run(main_loop);
    }
    // The handlers point at the local watch; events still queued when this function returns must
    // no longer reach it.
    g_signal_handler_disconnect(manager.get(), sleep_handler);
    g_signal_handler_disconnect(session.get(), hint_handler);
    g_signal_handler_disconnect(raw, closed_handler);
    if (watch.failure)
        return kdbxmill::fail(std::move(*watch.failure));
    return {};
}

}  // namespace

kdbxmill::Result<void, std::string> watch_login1(const std::function<void()>& lock_job, LoginWatchStop& stop)
{
    GMainContext* context = stop.loop().context.get();
    // Makes the watch's context the one on which the connection and its proxies deliver their
    // signals. It has to precede converse, and the pop below balances it on success and on
    // failure.
    g_main_context_push_thread_default(context);
    Step ended = converse(stop.loop().loop.get(), lock_job, stop.watching_);
    // Whatever the connection still had queued for this context goes with it.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    return ended;
}

namespace {

// The running watcher, kept with the application: stopped and waited for when the handle goes.
struct ScreenLockWatcher {
    LoginWatchStop stop;
    std::thread thread;
    ~ScreenLockWatcher() { end(); }
    // Can be repeated: after the first join the thread is no longer joinable, and a further stop
    // request just waits on the context. The destructor relies on this after screenlock_stop.
    void end()
    {
        stop.stop();
        if (thread.joinable())
            thread.join();
    }
};

}  // namespace

template <>
struct StateName<ScreenLockWatcher> {
    static constexpr std::string_view value = "tarnwick::app::ScreenLockWatcher";
};

void screenlock_spawn(AppHandle& app, runtime::Runtime& runtime)
{
    auto watcher = std::make_shared<ScreenLockWatcher>();
    // Taken before the move below empties the shared pointer; the registered object stays at this
    // address.
    ScreenLockWatcher* running = watcher.get();
    // With a watcher already registered the new one is dropped, having no thread yet, and no
    // second watch starts.
    if (!app.states().manage(std::move(watcher)))
        return;
    // Started only after registration, so the object the thread uses is owned by the application.
    // The thread also refers to app and runtime, which must both outlive it.
    running->thread = std::thread([&app, &runtime, running] {
        // The job merely queues the locking, so the loop's thread is free for the next event.
        auto ended = watch_login1(
            [&app, &runtime] { (void)runtime.spawn_blocking([&app] { lock_vault(app, app.state()); }); },
            running->stop);
        if (!ended)
            fmt::print(stderr, "screen lock and sleep: {}; the vault will not lock on them\n", ended.error());
    });
}

void screenlock_stop(AppHandle& app)
{
    // The local shared pointer keeps the watcher alive while its thread is joined.
    if (auto watcher = app.states().try_state<ScreenLockWatcher>())
        watcher->end();
}

}  // namespace tarnwick::app
