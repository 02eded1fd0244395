/*
 * Stands in for the desktop: it logs the calls made to it and answers them from what the test
 * queued beforehand. Windows, clipboard and menus are kept as simple state that successful calls
 * update. Shared state is guarded by mutex_, while dialog answers and posted closures run outside
 * it, so they can call back into the shell. Setup and inspection methods leave no entry in the
 * log.
 */
#include "support/recording_shell.hpp"

#include <algorithm>

namespace tarnwick::app::testing {

// Takes no lock itself: the caller must already hold mutex_, as for take_failure.
void RecordingShell::record(std::string name, std::vector<std::string> args)
{
    calls_.push_back(ShellCall{std::move(name), std::move(args)});
}

// Uses up the oldest queued failure for this call, so each one applies once. Failures queued for
// other calls stay where they are.
std::optional<std::string> RecordingShell::take_failure(std::string_view call)
{
    const auto it = std::find_if(failures_.begin(), failures_.end(), [&](const auto& failure) { return failure.first == call; });
    if (it == failures_.end())
        return std::nullopt;
    std::string text = std::move(it->second);
    failures_.erase(it);
    return text;
}

// Shared by the four window operations, with the method's name serving as both log entry and
// failure key. The call is recorded first, so failed attempts show up too, and a queued failure
// wins over the unknown label error.
ShellResult RecordingShell::window_step(std::string name, std::string_view label)
{
    const std::lock_guard lock(mutex_);
    record(name, {std::string(label)});
    if (auto failure = take_failure(name))
        return kdbxmill::fail(std::move(*failure));
    if (!windows_.contains(std::string(label)))
        return kdbxmill::fail("no window labelled " + std::string(label));
    // Reached only on success, so a close that was made to fail leaves the window in place.
    if (name == "close_window")
        windows_.erase(std::string(label));
    return {};
}

// Recorded like the others, but it does not consult the queued failures, so fail_next has no
// effect on it.
bool RecordingShell::window_exists(std::string_view label)
{
    const std::lock_guard lock(mutex_);
    record("window_exists", {std::string(label)});
    return windows_.contains(std::string(label));
}

ShellResult RecordingShell::unminimise_window(std::string_view label) { return window_step("unminimise_window", label); }
ShellResult RecordingShell::show_window(std::string_view label) { return window_step("show_window", label); }
ShellResult RecordingShell::focus_window(std::string_view label) { return window_step("focus_window", label); }
ShellResult RecordingShell::close_window(std::string_view label) { return window_step("close_window", label); }

ShellResult RecordingShell::create_window(const WindowOptions& options)
{
    const std::lock_guard lock(mutex_);
    record("create_window", {options.label, options.page, options.title, options.start_script, options.prompt ? "prompt" : "aux"});
    if (auto failure = take_failure("create_window"))
        return kdbxmill::fail(std::move(*failure));
    // A set, so creating a label that already exists succeeds and still leaves one window.
    windows_.insert(options.label);
    return {};
}

kdbxmill::Result<bool, std::string> RecordingShell::window_minimized(std::string_view label)
{
    const std::lock_guard lock(mutex_);
    record("window_minimized", {std::string(label)});
    if (auto failure = take_failure("window_minimized"))
        return kdbxmill::fail(std::move(*failure));
    // A window without a set look counts as not minimized. The label is not checked against
    // windows_, so an unknown window gets an answer instead of an error.
    const auto look = looks_.find(std::string(label));
    return look != looks_.end() && look->second.first;
}

kdbxmill::Result<bool, std::string> RecordingShell::window_visible(std::string_view label)
{
    const std::lock_guard lock(mutex_);
    record("window_visible", {std::string(label)});
    if (auto failure = take_failure("window_visible"))
        return kdbxmill::fail(std::move(*failure));
    // The default here is visible, the opposite sense to window_minimized, so an untouched window
    // is shown and not minimized.
    const auto look = looks_.find(std::string(label));
    return look == looks_.end() || look->second.second;
}

void RecordingShell::set_window_look(const std::string& label, bool minimized, bool visible)
{
    const std::lock_guard lock(mutex_);
    looks_[label] = {minimized, visible};
}

void RecordingShell::emit(std::string_view event, std::string_view payload_json)
{
    const std::lock_guard lock(mutex_);
    record("emit", {std::string(event), std::string(payload_json)});
}

void RecordingShell::emit_to(std::string_view label, std::string_view event, std::string_view payload_json)
{
    const std::lock_guard lock(mutex_);
    record("emit_to", {std::string(label), std::string(event), std::string(payload_json)});
}

void RecordingShell::renew_pages()
{
    const std::lock_guard lock(mutex_);
    record("renew_pages", {});
}

// Takes the next answer and the next action under the lock, then runs the action and finally the
// answer without it. The two queues advance independently, one step per dialog. With no answer
// queued, the dialog reports no path, as if it had been cancelled.
void RecordingShell::file_dialog(const FileDialog& dialog, PathAnswer answer)
{
    std::optional<std::filesystem::path> chosen;
    std::function<void()> meanwhile;
    {
        const std::lock_guard lock(mutex_);
        record("file_dialog", {dialog.mode == FileDialog::Mode::Open ? "open" : "save", dialog.title.value_or("")});
        file_dialogs_.push_back(dialog);
        if (!file_answers_.empty()) {
            chosen = std::move(file_answers_.front());
            file_answers_.pop_front();
        }
        if (!file_dialog_actions_.empty()) {
            meanwhile = std::move(file_dialog_actions_.front());
            file_dialog_actions_.pop_front();
        }
    }
    // Runs before the answer, so the test can change things while the dialog is still open from
    // the caller's point of view.
    if (meanwhile)
        meanwhile();
    answer(std::move(chosen));
}

// Without a queued answer the choice is false. The callback runs after the lock is released.
void RecordingShell::message_dialog(const MessageDialog& dialog, ChoiceAnswer answer)
{
    bool choice = false;
    {
        const std::lock_guard lock(mutex_);
        record("message_dialog", {dialog.title, dialog.text});
        if (!message_answers_.empty()) {
            choice = message_answers_.front();
            message_answers_.pop_front();
        }
    }
    answer(choice);
}

ShellResult RecordingShell::write_clipboard(const kdbxmill::SecretText& text)
{
    const std::lock_guard lock(mutex_);
    // The text itself is not recorded: it is a secret, and the clipboard shows what was written.
    record("write_clipboard", {});
    // A queued failure returns before the assignment, so the earlier clipboard content survives.
    if (auto failure = take_failure("write_clipboard"))
        return kdbxmill::fail(std::move(*failure));
    clipboard_ = text.clone();
    return {};
}

kdbxmill::Result<kdbxmill::SecretText, std::string> RecordingShell::read_clipboard()
{
    const std::lock_guard lock(mutex_);
    record("read_clipboard", {});
    if (auto failure = take_failure("read_clipboard"))
        return kdbxmill::fail(std::move(*failure));
    // A clipboard that was never filled reads as empty text, not as an error.
    return clipboard_ ? clipboard_->clone() : kdbxmill::SecretText();
}

// Inline mode runs the closure before returning, on the calling thread and without the lock.
// Otherwise it waits until run_posted is called.
void RecordingShell::post(std::function<void()> closure)
{
    if (posting_ == Posting::Inline) {
        closure();
        return;
    }
    const std::lock_guard lock(mutex_);
    posted_.push_back(std::move(closure));
}

void RecordingShell::notify(std::string_view title, std::string_view body)
{
    const std::lock_guard lock(mutex_);
    record("notify", {std::string(title), std::string(body)});
}

ShellResult RecordingShell::open_link(std::string_view url)
{
    const std::lock_guard lock(mutex_);
    record("open_link", {std::string(url)});
    if (auto failure = take_failure("open_link"))
        return kdbxmill::fail(std::move(*failure));
    return {};
}

void RecordingShell::add_window(std::string label)
{
    const std::lock_guard lock(mutex_);
    windows_.insert(std::move(label));
}

// Answers are used in the order they were queued. An empty optional can be queued too, to place a
// cancelled dialog between answered ones.
void RecordingShell::answer_next_file_dialog(std::optional<std::filesystem::path> answer)
{
    const std::lock_guard lock(mutex_);
    file_answers_.push_back(std::move(answer));
}

void RecordingShell::while_next_file_dialog(std::function<void()> action)
{
    const std::lock_guard lock(mutex_);
    file_dialog_actions_.push_back(std::move(action));
}

void RecordingShell::answer_next_message(bool answer)
{
    const std::lock_guard lock(mutex_);
    message_answers_.push_back(answer);
}

// The name must match the one the method checks, such as "write_clipboard". The failure waits
// until that call comes, and several for the same call are used in order.
void RecordingShell::fail_next(std::string call, std::string text)
{
    const std::lock_guard lock(mutex_);
    failures_.emplace_back(std::move(call), std::move(text));
}

void RecordingShell::set_clipboard(std::string_view text)
{
    const std::lock_guard lock(mutex_);
    clipboard_.emplace(text);
}

// Returns a copy made under the lock, so the test can go through it while other threads keep
// adding calls.
std::vector<ShellCall> RecordingShell::calls() const
{
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<ShellCall> RecordingShell::calls_named(std::string_view name) const
{
    const std::lock_guard lock(mutex_);
    std::vector<ShellCall> named;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(named), [&](const ShellCall& call) { return call.name == name; });
    return named;
}

std::set<std::string> RecordingShell::windows() const
{
    const std::lock_guard lock(mutex_);
    return windows_;
}

// Gives an empty string both when nothing was written and when empty text was.
std::string RecordingShell::clipboard() const
{
    const std::lock_guard lock(mutex_);
    return clipboard_ ? std::string(clipboard_->view()) : std::string();
}

std::vector<FileDialog> RecordingShell::file_dialogs() const
{
    const std::lock_guard lock(mutex_);
    return file_dialogs_;
}

// Clears only the call log. Recorded dialogs, popups, windows and queued answers remain.
void RecordingShell::clear_calls()
{
    const std::lock_guard lock(mutex_);
    calls_.clear();
}

// Takes one closure at a time and runs it unlocked, so a closure may post another. If one queued
// closure posts a second into the queue, both run and the result is 2. A closure that keeps
// queueing itself would keep this loop going.
std::size_t RecordingShell::run_posted()
{
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            const std::lock_guard lock(mutex_);
            if (posted_.empty())
                return ran;
            next = std::move(posted_.front());
            posted_.pop_front();
        }
        next();
        ++ran;
    }
}

std::size_t RecordingShell::posted_waiting() const
{
    const std::lock_guard lock(mutex_);
    return posted_.size();
}

// Logs only the column labels but stores the full columns. After a queued failure the previous
// menu bar stays.
ShellResult RecordingShell::set_menu_bar(const std::vector<MenuColumn>& columns)
{
    const std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const MenuColumn& column : columns)
        labels.push_back(column.label);
    record("set_menu_bar", std::move(labels));
    if (auto failure = take_failure("set_menu_bar"))
        return kdbxmill::fail(std::move(*failure));
    menu_bar_ = columns;
    return {};
}

ShellResult RecordingShell::set_menu_item_enabled(std::string_view item_id, bool enabled)
{
    const std::lock_guard lock(mutex_);
    record("set_menu_item_enabled", {std::string(item_id), enabled ? "true" : "false"});
    if (auto failure = take_failure("set_menu_item_enabled"))
        return kdbxmill::fail(std::move(*failure));
    // Changes each line that carries the id, not just the first, and the call fails when no column
    // of the current bar has one. Before set_menu_bar has stored any columns, it therefore fails
    // for any id.
    bool found = false;
    for (MenuColumn& column : menu_bar_)
        for (MenuLine& line : column.lines)
            if (line.id == item_id) {
                line.enabled = enabled;
                found = true;
            }
    if (!found)
        return kdbxmill::fail("no menu item " + std::string(item_id));
    return {};
}

ShellResult RecordingShell::popup_menu(std::string_view label, const std::vector<MenuLine>& lines,
                                       std::optional<MenuPoint> at)
{
    const std::lock_guard lock(mutex_);
    // Logs the position as "x,y", or "pointer" when none was given. A call that then fails is in
    // the log but not in popups_, which holds the successful ones with their full lines.
    record("popup_menu", {std::string(label), at ? std::to_string(at->x) + "," + std::to_string(at->y) : "pointer"});
    if (auto failure = take_failure("popup_menu"))
        return kdbxmill::fail(std::move(*failure));
    popups_.push_back({std::string(label), lines, at});
    return {};
}

std::vector<MenuColumn> RecordingShell::menu_bar() const
{
    const std::lock_guard lock(mutex_);
    return menu_bar_;
}

std::vector<RecordingShell::Popup> RecordingShell::popups() const
{
    const std::lock_guard lock(mutex_);
    return popups_;
}

}  // namespace tarnwick::app::testing
