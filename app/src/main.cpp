// The program's entry: hardening, the choice of mode, and the application's run on the GTK/WebKit
// shell with its hooks.

#include <glib.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "browser/browser_listener.hpp"
#include "browser/relay.hpp"
#include "clipboard/clipboard_services.hpp"
#include "commands/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "menu/menu_action.hpp"
#include "menu/menu_bar.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk/gl_probe.hpp"
#include "shell/gtk/gtk_app_shell.hpp"
#include "shell/gtk/script_jit.hpp"
#include "shell/gtk/tray_icon.hpp"
#include "ssh/ssh_agent.hpp"
#include "startup/lock_setup.hpp"
#include "startup/navigation_guard.hpp"
#include "startup/process_entry.hpp"
#include "startup/program_end.hpp"
#include "startup/setup_state.hpp"
#include "startup/sync_setup.hpp"
#include "sync/supervisor.hpp"
#include "sync/sync_environment.hpp"
#include "sync/tray_actions.hpp"
#include "sync/tray_model.hpp"
#include "system/app_id.hpp"
#include "system/user_sockets.hpp"
#include "windows/aux_window.hpp"
#include "windows/main_window.hpp"
#include "windows/prompt_windows.hpp"
#ifdef TARNWICK_PAGE_DRIVER
#include "driver/page_driver.hpp"
#endif

namespace tarnwick::app {
namespace {

// A page's call that comes while the program ends.
constexpr std::string_view ending_refusal = "the program is ending";

struct Program {
    // From the exit request on, the end is bounded; the last member to go.
    ShutdownBound shutdown;
    runtime::Runtime* runtime = nullptr;
    std::unique_ptr<gtk::GtkShell> gtk;
    std::unique_ptr<gtk::GtkAppShell> shell;
    std::unique_ptr<AppHandle> app;
    std::unique_ptr<gtk::TrayIcon> tray;
    // Set once the shell's loop has returned: the main context still runs while the runtime ends
    // (end_background_work), but nothing that arrives then may start work on the runtime.
    bool loop_ended = false;
};

// Brings the main window forward; on Wayland a visible window is hidden first, since a
// compositor raises a window only when it is mapped anew.
void show_main_window(Program& program, bool by_program)
{
    gtk::GtkShell& gtk = *program.gtk;
    if (gtk.has_window("main")) {
        if (std::getenv("WAYLAND_DISPLAY") && gtk.is_visible("main"))
            gtk.hide_window("main");
        gtk.show_window("main");
    }
    gtk.emit("window-shown", by_program ? R"({"cause":"program"})" : R"({"cause":"owner"})");
}

void on_menu_event(Program& program, std::string_view item_id)
{
    const std::optional<MenuAction> action = action_of_item(item_id);
    if (!action)
        return;
    switch (*action) {
    case MenuAction::Import:
        open_aux_window(*program.shell, AuxWindow::PreferencesImport);
        return;
    case MenuAction::Preferences:
        open_aux_window(*program.shell, AuxWindow::Preferences);
        return;
    case MenuAction::Quit:
        program.shutdown.arm(0);
        stop_sync_workers(*program.app);
        program.gtk->exit(0);
        return;
    default:
        break;
    }
    if (!program.gtk->is_visible("main"))
        show_main_window(program, false);
    program.gtk->emit("menu-action", fmt::format("\"{}\"", action_info(*action).id));
}

bool on_window_event(Program& program, std::string_view label, gtk::WindowEvent event)
{
    if (event == gtk::WindowEvent::CloseRequested && label == "main") {
        program.gtk->hide_window("main");
        return true;
    }
    if (event == gtk::WindowEvent::Destroyed && label.size() >= 7 && label.starts_with("prompt-")) {
        AppState& state = program.app->state();
        if (auto taken = take_pending_prompt(state.prompts, label))
            answer_prompt(state.prompt_reply, taken->first, declined_answer(taken->second));
    }
    return false;
}

bool invoke(Program& program, gtk::CommandCall call, gtk::CommandReply& reply)
{
    auto answer = std::make_shared<gtk::CommandReply>(std::move(reply));
    Request request{
        .command = std::move(call.name),
        .body = RequestBody{RequestBody::Kind::Json, std::move(call.args)},
        .window_label = std::move(call.window),
        .reply =
            [answer](Reply result) {
                if (result.ok)
                    answer->resolve(std::move(result.json));
                else
                    answer->reject(std::move(result.error));
            },
    };
    if (invoke_handler(*program.app, command_table(), request))
        return true;
    reply = std::move(*answer);
    return false;
}

// The tray icon "main"; without one (no indicator library) redraws do nothing.
void install_tray(Program& program)
{
    auto on_menu = [&program](std::string_view id) {
        on_tray_menu(*program.app, id,
                     TrayWindowHooks{[&program] { show_main_window(program, false); },
                                     [&program] {
                                         program.shutdown.arm(0);
                                         program.gtk->exit(0);
                                     }});
    };
    auto tray = gtk::TrayIcon::create("main", "Tarnwick", std::move(on_menu));
    if (!tray) {
        fmt::print(stderr, "could not create the tray: {}\n", tray.error());
        return;
    }
    program.tray = std::move(*tray);
    sync_environment(*program.app).show_tray = [&program](const TrayModel& model) {
        if (auto shown = program.tray->show(model); !shown)
            fmt::print(stderr, "could not redraw the tray: {}\n", shown.error());
    };
    schedule_tray_redraw(*program.app);
}

kdbxmill::Result<void, std::string> setup_app(Program& program, std::span<const std::string> arguments)
{
    TRY(setup_state(*program.app));
    (void)program.app->states().manage(std::make_shared<MainWindowShow>(
        MainWindowShow{[&program](bool by_program) { show_main_window(program, by_program); }}));
    install_sync_supervision(*program.app, *program.runtime);
#ifdef TARNWICK_PAGE_DRIVER
    testing::trust_test_authority(*program.app);
#endif
    // Copies clear themselves on the runtime's timers.
    install_clipboard(*program.app, std::make_unique<RuntimeClearTimers>(*program.runtime));
    install_ssh_agent(*program.app, *program.runtime);
    start_lock_tasks(*program.app, *program.runtime);
    start_browser_listener(*program.app, *program.runtime);
    TRY(install_menu_bar(*program.app));
    install_tray(program);
    if (std::find(arguments.begin(), arguments.end(), "--autostart") != arguments.end())
        program.gtk->hide_window("main");
    else
        show_main_window(program, false);
    start_sync_workers(*program.app, *program.runtime);
#ifdef TARNWICK_PAGE_DRIVER
    testing::install_page_driver(*program.gtk);
#endif
    return {};
}

// The asset table is built on a thread of its own with a deep stack, as the front-end's
// generated table may need one.
std::unique_ptr<gtk::AssetSource> build_context()
{
    struct Job {
        std::unique_ptr<gtk::AssetSource> assets;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t thread;
    const int failed = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Job*>(data)->assets = gtk::embedded_page_assets();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (failed) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(failed));
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    return std::move(job.assets);
}

int run(int argc, char** argv)
{
    g_set_application_name("Tarnwick");
    std::unique_ptr<gtk::AssetSource> assets = build_context();
    // Ended by hand before the program's parts go: see the end.
    std::optional<runtime::Runtime> runtime(std::in_place);
    RuntimeExecutor executor(*runtime);
    Program program;
    program.runtime = &*runtime;
    gtk::ShellHooks hooks;
    hooks.allow_navigation = allow_navigation;
    hooks.on_window_event = [&](std::string_view label, gtk::WindowEvent event) {
        return !program.loop_ended && on_window_event(program, label, event);
    };
    hooks.invoke = [&](gtk::CommandCall call, gtk::CommandReply& reply) {
        if (program.loop_ended) {
            reply.reject(std::string(ending_refusal));
            return true;
        }
        return invoke(program, std::move(call), reply);
    };
    hooks.setup = [&](std::span<const std::string> arguments) { return setup_app(program, arguments); };
    hooks.on_second_instance = [&](std::vector<std::string>, std::string) {
        if (!program.loop_ended)
            show_main_window(program, false);
    };
    hooks.on_menu_event = [&](std::string_view id) {
        if (!program.loop_ended)
            on_menu_event(program, id);
    };
    hooks.on_exit_requested = [&] {
        program.shutdown.arm(0);
        stop_sync_workers(*program.app);
    };
    program.gtk = std::make_unique<gtk::GtkShell>(
        std::string(system::application_id), std::move(assets), std::move(hooks),
        gtk::WindowOptions{.label = "main", .title = "Tarnwick", .width = 1180, .height = 640, .menu_bar = true});
    program.shell = std::make_unique<gtk::GtkAppShell>(*program.gtk);
    program.app = std::make_unique<AppHandle>(*program.shell, executor);
    const int status = program.gtk->run(argc, argv);
    program.loop_ended = true;
    program.shutdown.arm(status);
    // The runtime's tasks reach the application (the idle lock's tick reads its state every
    // second): they end before the application and the shell are taken down.
    end_background_work(*program.app, runtime);
    return status;
}

}  // namespace
}  // namespace tarnwick::app

int main(int argc, char** argv)
{
    tarnwick::app::harden_process();
    if (tarnwick::app::selects_relay(argc, argv)) {
        // Firefox started this program for the extension: no window, only the bytes passed on.
        auto socket = tarnwick::system::browser_socket_path();
        return socket ? tarnwick::browser::run_relay(*socket) : 1;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fputs("no display: Tarnwick needs an X11 or Wayland session\n", stderr);
        return 1;
    }
    // Before any thread starts: see gl_probe.hpp.
    tarnwick::app::gtk::hide_gl_driver();
    tarnwick::app::gtk::withhold_optimising_jit();
    return tarnwick::app::run(argc, argv);
}
