/*
 * Shows the preferences or generator window. open_aux_window looks the label up first: an existing
 * window is brought forward and told by an event to import or generate, while a new one learns its
 * role from its start script. Both preferences kinds share one label and so one window.
 */
#include "windows/aux_window.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace tarnwick::app {
namespace {

std::string_view label_of(AuxWindow kind)
{
    return kind == AuxWindow::Generator ? "generator" : "preferences";
}

}  // namespace

void open_aux_window(Shell& shell, AuxWindow kind)
{
    const std::string_view label = label_of(kind);
    if (shell.window_exists(label)) {
        // Each step may fail on its own (a window manager that refuses focus); the rest still run.
        (void)shell.unminimise_window(label);
        (void)shell.show_window(label);
        (void)shell.focus_window(label);
        if (kind == AuxWindow::PreferencesImport)
            shell.emit_to(label, "preferences-import", "null");
        else if (kind == AuxWindow::Generator)
            shell.emit_to(label, "generator-generate", "null");
        return;
    }
    // For an import the script reads window.__WINDOW__ = 'preferences'; window.__IMPORT__ = true;
    // since fmt writes a bool as the word JavaScript expects.
    const WindowOptions options{
        .label = std::string(label),
        .page = "index.html",
        .title = kind == AuxWindow::Generator ? "Password generator" : "Preferences",
        .start_script = fmt::format("window.__WINDOW__ = '{}'; window.__IMPORT__ = {};", label,
                                    kind == AuxWindow::PreferencesImport),
        .width = kind == AuxWindow::Generator ? 480 : 640,
        .height = kind == AuxWindow::Generator ? 520 : 720,
    };
    if (auto created = shell.create_window(options); !created)
        fmt::print(stderr, "could not open the {} window: {}\n", label, created.error());
}

}  // namespace tarnwick::app
