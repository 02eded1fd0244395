#pragma once
// A shell for tests: it records every call in order, keeps a set of open windows and a clipboard
// of its own, answers dialogs from a script (cancel when the script is empty), and runs posted
// closures at once or when the test says. Safe to call from several threads.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace tarnwick::app::testing {

// One call as recorded: its name and its arguments as texts.
struct ShellCall {
    std::string name;
    std::vector<std::string> args;
    friend bool operator==(const ShellCall&, const ShellCall&) = default;
};

class RecordingShell final : public Shell {
public:
    enum class Posting { Inline, Queued };

    explicit RecordingShell(Posting posting = Posting::Inline) : posting_(posting) {}

    bool window_exists(std::string_view label) override;
    ShellResult unminimise_window(std::string_view label) override;
    ShellResult show_window(std::string_view label) override;
    ShellResult focus_window(std::string_view label) override;
    ShellResult close_window(std::string_view label) override;
    ShellResult create_window(const WindowOptions& options) override;
    kdbxmill::Result<bool, std::string> window_minimized(std::string_view label) override;
    kdbxmill::Result<bool, std::string> window_visible(std::string_view label) override;
    void emit(std::string_view event, std::string_view payload_json) override;
    void emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
    void renew_pages() override;
    void file_dialog(const FileDialog& dialog, PathAnswer answer) override;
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

    // The script and the scene.
    void add_window(std::string label);
    // How an open window looks (a window added is shown and not minimized).
    void set_window_look(const std::string& label, bool minimized, bool visible);
    void answer_next_file_dialog(std::optional<std::filesystem::path> answer);
    // Runs while the next file dialog is shown, before it answers (what a user does meanwhile).
    void while_next_file_dialog(std::function<void()> action);
    void answer_next_message(bool answer);
    // The next call of that name fails with the text (window and clipboard calls).
    void fail_next(std::string call, std::string text);
    void set_clipboard(std::string_view text);

    // What happened.
    std::vector<ShellCall> calls() const;
    std::vector<ShellCall> calls_named(std::string_view name) const;
    std::set<std::string> windows() const;
    std::string clipboard() const;
    std::vector<FileDialog> file_dialogs() const;
    void clear_calls();
    // The menu bar set last, with every item's enabled state as changed since.
    std::vector<MenuColumn> menu_bar() const;
    struct Popup {
        std::string label;
        std::vector<MenuLine> lines;
        std::optional<MenuPoint> at;
    };
    std::vector<Popup> popups() const;

    // Queued posting: runs the closures posted so far (and those they post), in order; answers
    // how many ran.
    std::size_t run_posted();
    std::size_t posted_waiting() const;

private:
    void record(std::string name, std::vector<std::string> args);
    std::optional<std::string> take_failure(std::string_view call);
    ShellResult window_step(std::string name, std::string_view label);

    const Posting posting_;
    mutable std::mutex mutex_;
    std::vector<ShellCall> calls_;
    std::set<std::string> windows_;
    std::map<std::string, std::pair<bool, bool>> looks_;  // minimized, visible
    std::deque<std::optional<std::filesystem::path>> file_answers_;
    std::deque<std::function<void()>> file_dialog_actions_;
    std::deque<bool> message_answers_;
    std::vector<std::pair<std::string, std::string>> failures_;
    std::optional<kdbxmill::SecretText> clipboard_;
    std::vector<FileDialog> file_dialogs_;
    std::deque<std::function<void()>> posted_;
    std::vector<MenuColumn> menu_bar_;
    std::vector<Popup> popups_;
};

}  // namespace tarnwick::app::testing
