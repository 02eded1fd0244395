#pragma once
// The tray icon on the desktop's StatusNotifier host, through libayatana-appindicator3 loaded at
// run time (a desktop without it simply shows no tray). Its four images are drawn once into a
// private folder (mode 0700) that the indicator names them from. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/tray.hpp"
#include "util/result.hpp"

namespace tarnwick::app::gtk {

class TrayIcon {
public:
    using MenuHandler = std::function<void(std::string_view item_id)>;

    // The icon with this id, showing the idle image and the tooltip; an error text when the
    // library or the images cannot be had.
    static kdbxmill::Result<std::unique_ptr<TrayIcon>, std::string> create(std::string id, std::string tooltip,
                                                                          MenuHandler on_menu);
    ~TrayIcon();

    // Image, tooltip and a new menu built from the rows; the first failure's text.
    kdbxmill::Result<void, std::string> show(const TrayModel& model);

    struct Impl;

private:
    explicit TrayIcon(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::app::gtk
