/*
 * Carries out the application's window, event, dialog, menu and clipboard requests on one
 * GtkShell, turning the application's option and menu types into the shell's own on the way.
 * Requests the shell answers with nothing are reported as success, even when no window has the
 * label. Creating a window, setting the menu bar and opening a popup hand back the shell's error,
 * and the two queries about a window's state fail for an unknown label.
 */
#include "shell/gtk/gtk_app_shell.hpp"

#include <algorithm>

#include "context/context.hpp"
#include "shell/accelerator.hpp"

namespace tarnwick::app::gtk {
namespace {

// Only the windows named in the context's capabilities use the shell's event operations.
bool may_listen(std::string_view label)
{
    // The local list gives both ends of the search the same vector. Labels must match whole, and
    // an empty list lets no window listen.
    const std::vector<std::string_view> windows = generate_context().capability_windows;
    return std::find(windows.begin(), windows.end(), label) != windows.end();
}

std::vector<MenuItem> native_items(const std::vector<MenuLine>& lines)
{
    // An empty id is what marks a separator for the shell, so a default MenuItem is one. The order
    // of the lines is kept.
    std::vector<MenuItem> items;
    for (const MenuLine& line : lines)
        items.push_back(line.separator() ? MenuItem{}
                                         : MenuItem{line.id, line.label, gtk_accelerator(line.accelerator), line.enabled});
    return items;
}

}  // namespace

bool GtkAppShell::window_exists(std::string_view label)
{
    return shell_.has_window(label);
}

ShellResult GtkAppShell::unminimise_window(std::string_view label)
{
    // show_window also un-minimises and focuses, so the same call serves unminimise, show and
    // focus.
    shell_.show_window(label);
    return {};
}

kdbxmill::Result<bool, std::string> GtkAppShell::window_minimized(std::string_view label)
{
    // None also stands for a window that is not realised yet, so a failure here does not prove the
    // label free; window_exists does.
    if (const std::optional<bool> minimized = shell_.is_minimized(label))
        return *minimized;
    return kdbxmill::fail("no window labelled " + std::string(label));
}

kdbxmill::Result<bool, std::string> GtkAppShell::window_visible(std::string_view label)
{
    // is_visible answers a plain bool, which could not tell a hidden window from a missing one.
    if (!shell_.has_window(label))
        return kdbxmill::fail("no window labelled " + std::string(label));
    return shell_.is_visible(label);
}

ShellResult GtkAppShell::show_window(std::string_view label)
{
    shell_.show_window(label);
    return {};
}

ShellResult GtkAppShell::focus_window(std::string_view label)
{
    shell_.show_window(label);
    return {};
}

ShellResult GtkAppShell::close_window(std::string_view label)
{
    // The overlay goes first: it holds the window's web view.
    shell_.close_prompt_overlay(label);
    shell_.close_window(label);
    return {};
}

ShellResult GtkAppShell::create_window(const app::WindowOptions& wanted)
{
    // Width and height fall back separately: 0 by 400 becomes 800 by 400. menu_bar is left at
    // false, so windows made here show no menu bar.
    gtk::WindowOptions window{
        .label = wanted.label,
        .page = wanted.page.empty() ? std::string("index.html") : wanted.page,
        .title = wanted.title,
        .width = wanted.width > 0 ? wanted.width : 800,
        .height = wanted.height > 0 ? wanted.height : 600,
        .resizable = !wanted.prompt,
        .always_on_top = wanted.prompt,
        // A prompt shows once it is placed: as an overlay where the desktop has layer shell.
        .visible = !wanted.prompt,
        .init_script = wanted.start_script,
        .events = may_listen(wanted.label),
    };
    if (auto made = shell_.create_window(window); !made)
        return made;
    // The overlay shows the web view of the window just made, so creation must have succeeded
    // first. It gets the sizes after the fallbacks, since the wanted ones may be zero.
    if (wanted.prompt)
        shell_.show_prompt_overlay(wanted.label, window.width, window.height);
    return {};
}

void GtkAppShell::emit(std::string_view event, std::string_view payload_json)
{
    shell_.emit(event, payload_json);
}

void GtkAppShell::emit_to(std::string_view label, std::string_view event, std::string_view payload_json)
{
    shell_.emit_to(label, event, payload_json);
}

void GtkAppShell::renew_pages()
{
    shell_.renew_pages();
}

void GtkAppShell::file_dialog(const app::FileDialog& dialog, PathAnswer answer)
{
    gtk::FileDialog native{
        .mode = dialog.mode == app::FileDialog::Mode::Save ? gtk::FileDialog::Mode::Save : gtk::FileDialog::Mode::Open,
        .title = dialog.title.value_or(dialog.mode == app::FileDialog::Mode::Save ? "Save File" : "Open File"),
        .suggested_name = dialog.suggested_name.value_or(""),
        .filters = {},
        .parent = "main",
    };
    for (const app::FileFilter& filter : dialog.filters) {
        gtk::FileFilter patterns{filter.label, {}};
        // Extensions come without their dot: txt becomes *.txt, while .txt would become *..txt.
        for (const std::string& extension : filter.extensions)
            patterns.patterns.push_back("*." + extension);
        native.filters.push_back(std::move(patterns));
    }
    // The dialog answers later, so the callback owns answer. A dismissed dialog calls it with
    // none.
    shell_.pick_file(std::move(native), [answer = std::move(answer)](std::optional<std::string> path) {
        answer(path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
    });
}

void GtkAppShell::message_dialog(const MessageDialog& dialog, ChoiceAnswer answer)
{
    shell_.ask("main", dialog.title, dialog.text, dialog.buttons != MessageDialog::Buttons::Ok, std::move(answer));
}

ShellResult GtkAppShell::write_clipboard(const kdbxmill::SecretText& text)
{
    shell_.write_clipboard(text.view());
    return {};
}

kdbxmill::Result<kdbxmill::SecretText, std::string> GtkAppShell::read_clipboard()
{
    std::optional<kdbxmill::SecretText> text = shell_.read_clipboard();
    // A clipboard without text counts as empty text, not as a failure.
    if (!text)
        return kdbxmill::SecretText();
    return std::move(*text);
}

void GtkAppShell::post(std::function<void()> closure)
{
    shell_.post(std::move(closure));
}

ShellResult GtkAppShell::set_menu_bar(const std::vector<MenuColumn>& columns)
{
    std::vector<Submenu> menus;
    for (const MenuColumn& column : columns)
        menus.push_back({column.label, native_items(column.lines)});
    return shell_.set_menu_bar(std::move(menus));
}

ShellResult GtkAppShell::set_menu_item_enabled(std::string_view item_id, bool enabled)
{
    shell_.set_item_enabled(item_id, enabled);
    return {};
}

ShellResult GtkAppShell::popup_menu(std::string_view label, const std::vector<MenuLine>& lines,
                                    std::optional<MenuPoint> at)
{
    // Left empty, the menu opens at the pointer; a point of 0, 0 is a real place in the window.
    std::optional<std::pair<double, double>> point;
    if (at)
        point = std::pair{at->x, at->y};
    return shell_.popup_menu(label, native_items(lines), point);
}

void GtkAppShell::notify(std::string_view title, std::string_view body)
{
    shell_.notify(title, body);
}

ShellResult GtkAppShell::open_link(std::string_view url)
{
    shell_.open_link(url);
    return {};
}

}  // namespace tarnwick::app::gtk
