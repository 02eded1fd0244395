#pragma once
// A stand-in for the App's menu model, for screens that report their dialogs and selection to it.
#include "screens/modal/menu_reporter.hpp"

namespace tarnwick::ui::testing {

struct Reporter final : MenuReporter {
    MenuModel model;
    MenuState menu_state() const override { return model.state(); }
    void dialog_opened() override { model.dialog_opened(); }
    void dialog_closed() override { model.dialog_closed(); }
    void report_browser(std::optional<BrowserPiece> p) override { model.report_browser(p); }
};

} // namespace tarnwick::ui::testing
