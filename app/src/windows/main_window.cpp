/*
 * Posts the showing of the main window to the shell, preferring a registered MainWindowShow over
 * the plain fallback.
 */
#include "windows/main_window.hpp"

namespace tarnwick::app {

void show_main_window(AppHandle& app, bool by_program)
{
    // app is captured by reference and must outlive the posted call.
    app.shell().post([&app, by_program] {
        if (const auto registered = app.states().try_state<MainWindowShow>()) {
            registered->show(by_program);
            return;
        }
        Shell& shell = app.shell();
        (void)shell.show_window("main");
        shell.emit("window-shown", by_program ? R"({"cause":"program"})" : R"({"cause":"owner"})");
    });
}

}  // namespace tarnwick::app
