#pragma once
// What the App gives everything below it: the menu model's current state and a way to report to
// it. Outside the main window there is none, and reports do nothing.
#include "logic/menu.hpp"

namespace tarnwick::ui {

class MenuReporter {
public:
    virtual ~MenuReporter() = default;
    virtual MenuState menu_state() const = 0;
    virtual void dialog_opened() = 0;
    virtual void dialog_closed() = 0;
    virtual void report_browser(std::optional<BrowserPiece> piece) = 0;
};

} // namespace tarnwick::ui
