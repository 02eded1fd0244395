#pragma once
// Bringing the main window forward from any thread: for the owner (menu, tray, a second start) or
// for a program that needs the user (a browser asking to pair or to unlock, an SSH client).

#include <functional>

#include "app/app_handle.hpp"

namespace tarnwick::app {

// How the desktop shell brings its main window forward (and tells the page why), registered
// beside AppState by the program; called on the main thread.
struct MainWindowShow {
    std::function<void(bool by_program)> show;
};

template <>
struct StateName<MainWindowShow> {
    static constexpr std::string_view value = "tarnwick::app::MainWindowShow";
};

// On the main thread: the registered way, or without one the shell's show_window; then
// "window-shown" with {"cause":"program"} when by_program, else {"cause":"owner"}.
void show_main_window(AppHandle& app, bool by_program);

}  // namespace tarnwick::app
