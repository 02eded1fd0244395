#pragma once
// A shell with nothing but GTK's clipboard, for the X11 suites: GTK runs on a thread of its own,
// which is this shell's main thread, on the X display it is given. Windows, dialogs and the rest
// are absent.

#include <memory>
#include <string>
#include <thread>

#include "shell/shell.hpp"

typedef struct _GdkDisplay GdkDisplay;

namespace tarnwick::testing {

class GtkClipboardShell final : public app::Shell {
public:
    explicit GtkClipboardShell(const std::string& display);
    ~GtkClipboardShell() override;

    bool window_exists(std::string_view) override { return false; }
    app::ShellResult unminimise_window(std::string_view) override { return no_windows(); }
    app::ShellResult show_window(std::string_view) override { return no_windows(); }
    app::ShellResult focus_window(std::string_view) override { return no_windows(); }
    app::ShellResult close_window(std::string_view) override { return no_windows(); }
    app::ShellResult create_window(const app::WindowOptions&) override { return no_windows(); }
    void emit(std::string_view, std::string_view) override {}
    void emit_to(std::string_view, std::string_view, std::string_view) override {}
    void renew_pages() override {}
    void file_dialog(const app::FileDialog&, app::PathAnswer answer) override;
    void message_dialog(const app::MessageDialog&, app::ChoiceAnswer answer) override;
    app::ShellResult write_clipboard(const kdbxmill::SecretText& text) override;
    kdbxmill::Result<kdbxmill::SecretText, std::string> read_clipboard() override;
    void post(std::function<void()> closure) override;
    app::ShellResult set_menu_bar(const std::vector<app::MenuColumn>&) override { return no_windows(); }
    app::ShellResult set_menu_item_enabled(std::string_view, bool) override { return no_windows(); }
    app::ShellResult popup_menu(std::string_view, const std::vector<app::MenuLine>&,
                                std::optional<app::MenuPoint>) override
    {
        return no_windows();
    }
    void notify(std::string_view, std::string_view) override {}
    app::ShellResult open_link(std::string_view) override { return no_windows(); }

private:
    static app::ShellResult no_windows() { return kdbxmill::fail(std::string("the test shell has no windows")); }

    GdkDisplay* display_ = nullptr;  // used on the shell's thread only
    std::thread thread_;
};

}  // namespace tarnwick::testing
