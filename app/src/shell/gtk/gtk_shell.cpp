/*
 * Starts, runs and ends the GTK application, and brings work from other threads to the main one.
 * Registering the first instance emits startup, which makes the web context and the hidden main
 * window; the command line then comes in and runs the setup hook once. A later start's command
 * line reaches this same process and goes to the second-instance hook instead. The handlers share
 * one Impl, whose exit_code, when not zero, outranks the loop's own status.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include <fmt/format.h>

#include "context/window_icon.hpp"
#include "shell/gtk/command_key.hpp"
#include "shell/gtk/gl_probe.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "util/panic.hpp"

namespace tarnwick::app::gtk {

namespace {

gboolean run_posted(gpointer data)
{
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

// GLib calls this once the source is removed, after run_posted or without it having run, so the
// function is freed here alone.
void drop_posted(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line)
{
    int argc = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
    return std::vector<std::string>(argv, argv + argc);
}

gboolean on_exit_signal(gpointer data)
{
    auto* shell = static_cast<GtkShell::Impl*>(data);
    // This runs from the main loop, not inside the signal handler itself, so the hook may lock and
    // allocate.
    shell->ending = true;
    if (shell->hooks.on_exit_requested)
        shell->hooks.on_exit_requested();
    g_application_quit(G_APPLICATION(shell->app.get()));
    // Staying installed keeps a second SIGTERM from the default action, which would kill the
    // process in the middle of its ending.
    return G_SOURCE_CONTINUE;
}

void on_startup(GApplication*, gpointer data)
{
    static_cast<GtkShell::Impl*>(data)->startup();
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data)
{
    auto* shell = static_cast<GtkShell::Impl*>(data);
    std::vector<std::string> arguments = arguments_of(command_line);
    if (g_application_command_line_get_is_remote(command_line)) {
        const char* directory = g_application_command_line_get_cwd(command_line);
        if (shell->hooks.on_second_instance)
            shell->hooks.on_second_instance(std::move(arguments), directory ? directory : "");
        // This is the exit status of the later start's process, not of this one.
        return 0;
    }
    shell->ensure_primary_started(std::move(arguments));
    return 0;
}

}  // namespace

void GtkShell::Impl::post(std::function<void()> work)
{
    // Default priority instead of the lower idle one keeps posted work from waiting behind
    // redraws.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), drop_posted);
}

void GtkShell::Impl::on_main(std::function<void()> work)
{
    // On the main thread the work is done on return and may overtake work posted earlier;
    // elsewhere it is still to come.
    if (on_main_thread())
        work();
    else
        post(std::move(work));
}

ShellWindow* GtkShell::Impl::find(std::string_view label)
{
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
}

void GtkShell::Impl::startup()
{
    // The built-in icon for every window that sets none; its pixels are static, never freed.
    const auto pixels = window_icon_rgba();
    g_autoptr(GdkPixbuf) icon =
        gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size, window_icon_size,
                                 window_icon_size * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    // Nothing of a page is kept on disk: no cache, cookies or storage outlive the run.
    context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Sandboxing and its extra paths must be settled before the first web process starts.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // The web process reads its EGL vendor from beside the program: see gl_probe.hpp.
    if (const auto vendor = own_egl_vendor_folder())
        webkit_web_context_add_path_to_sandbox(context, vendor->c_str(), TRUE);
    // The main window's page is under this scheme, so it must be registered before create_window
    // below.
    register_scheme(*this);
    // The application lives on with every window hidden; only an exit request ends it.
    g_application_hold(G_APPLICATION(app.get()));
    g_unix_signal_add(SIGTERM, on_exit_signal, this);
    g_unix_signal_add(SIGINT, on_exit_signal, this);
    WindowOptions options = main_options;
    options.visible = false;
    if (auto made = create_window(options); !made)
        std::fprintf(stderr, "could not create the main window: %s\n", made.error().c_str());
}

void GtkShell::Impl::ensure_primary_started(std::vector<std::string> arguments)
{
    if (primary_started)
        return;
    // Set before the hook runs, so setup cannot be entered twice: after start(), a later run()
    // comes here again and does nothing.
    primary_started = true;
    first_arguments = std::move(arguments);
    if (!hooks.setup)
        return;
    if (auto done = hooks.setup(first_arguments); !done) {
        std::fprintf(stderr, "error while starting the application: %s\n", done.error().c_str());
        exit_code = 101;
        g_application_quit(G_APPLICATION(app.get()));
    }
}

GtkShell::GtkShell(std::string application_id, std::unique_ptr<AssetSource> assets, ShellHooks hooks,
                   WindowOptions main_window)
    : impl_(std::make_unique<Impl>())
{
    impl_->owner = this;
    impl_->application_id = std::move(application_id);
    impl_->assets = std::move(assets);
    impl_->hooks = std::move(hooks);
    impl_->main_options = std::move(main_window);
    // The shell must be built on the thread that will run the loop.
    impl_->main_thread = std::this_thread::get_id();
    auto key = draw_command_key();
    if (!key)
        kdbxmill::panic("could not draw the command key: " + key.error());
    impl_->key = std::move(*key);
    impl_->app.reset(gtk_application_new(impl_->application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
    // The handlers keep this raw pointer; it stays good because Impl is on the heap and a GtkShell
    // can be neither copied nor moved.
    g_signal_connect(impl_->app.get(), "startup", G_CALLBACK(on_startup), impl_.get());
    g_signal_connect(impl_->app.get(), "command-line", G_CALLBACK(on_command_line), impl_.get());
}

// The references go with the inside, the application's last.
GtkShell::~GtkShell() = default;

int GtkShell::run(int argc, char** argv)
{
    int status = g_application_run(G_APPLICATION(impl_->app.get()), argc, argv);
    impl_->ending = true;
    impl_->dismiss_dialogs();
    // After exit(3) the answer is 3 even if the loop ended with 0; exit(0) leaves the loop's
    // status to decide.
    return impl_->exit_code != 0 ? impl_->exit_code : status;
}

kdbxmill::Result<void, std::string> GtkShell::start()
{
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(G_APPLICATION(impl_->app.get()), nullptr, &error))
        return kdbxmill::fail(std::string(error->message));
    // Registering succeeds for a second instance too, but without startup, so there would be no
    // main window.
    if (g_application_get_is_remote(G_APPLICATION(impl_->app.get())))
        return kdbxmill::fail(std::string("another instance runs"));
    impl_->ensure_primary_started({});
    if (impl_->exit_code != 0)
        return kdbxmill::fail(std::string("setup failed"));
    return {};
}

void GtkShell::post(std::function<void()> work)
{
    impl_->post(std::move(work));
}

void GtkShell::exit(int code)
{
    // Quitting only asks the loop to end, so on the main thread the code after exit() still runs.
    // on_exit_requested is not called on this path.
    impl_->on_main([shell = impl_.get(), code] {
        shell->exit_code = code;
        shell->ending = true;
        g_application_quit(G_APPLICATION(shell->app.get()));
    });
}

const std::string& GtkShell::command_key() const
{
    return impl_->key;
}

}  // namespace tarnwick::app::gtk
