/*
 * Lets code that knows only the Shell interface drive a GtkShell. Each override passes its request
 * to the shell behind the one reference held here, so windows, menus and the clipboard have their
 * state in the GtkShell and this object has none to keep in step.
 */
#pragma once
// The application's Shell seam on the GTK/WebKit shell.

#include "shell/gtk/gtk_shell.hpp"
#include "shell/shell.hpp"

namespace tarnwick::app::gtk {

class GtkAppShell final : public Shell {
public:
    explicit GtkAppShell(GtkShell& shell) : shell_(shell) {}

    bool window_exists(std::string_view label) override;
    ShellResult unminimise_window(std::string_view label) override;
    ShellResult show_window(std::string_view label) override;
    ShellResult focus_window(std::string_view label) override;
    ShellResult close_window(std::string_view label) override;
    ShellResult create_window(const app::WindowOptions& wanted) override;
    // Fails rather than answering false when the shell can give no state for the label.
    kdbxmill::Result<bool, std::string> window_minimized(std::string_view label) override;
    kdbxmill::Result<bool, std::string> window_visible(std::string_view label) override;
    void emit(std::string_view event, std::string_view payload_json) override;
    void emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
    void renew_pages() override;
    void file_dialog(const app::FileDialog& dialog, PathAnswer answer) override;
    void message_dialog(const MessageDialog& dialog, ChoiceAnswer answer) override;
    ShellResult write_clipboard(const kdbxmill::SecretText& text) override;
    kdbxmill::Result<kdbxmill::SecretText, std::string> read_clipboard() override;
    void post(std::function<void()> closure) override;
    ShellResult set_menu_bar(const std::vector<MenuColumn>& columns) override;
    ShellResult set_menu_item_enabled(std::string_view item_id, bool enabled) override;
    ShellResult popup_menu(std::string_view label, const std::vector<MenuLine>& lines,
                           std::optional<MenuPoint> at) override;
    void notify(std::string_view title, std::string_view body) override;
    ShellResult open_link(std::string_view url) override;

    // Reaches what has no override here, such as hide_window or exit; both ways act on the same
    // windows.
    GtkShell& gtk() { return shell_; }

private:
    // Borrowed, not owned: the GtkShell must outlive this object, whose end leaves the windows
    // open.
    GtkShell& shell_;
};

}  // namespace tarnwick::app::gtk
