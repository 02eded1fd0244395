#pragma once
// The seam through which the dispatcher and every command reach the desktop: windows by label,
// events to the pages, native dialogs, the clipboard, the main thread, notifications and links.
// The real shell is GTK/WebKit; tests use a recording fake. Payloads cross it as JSON text, so it
// knows nothing of the program's JSON layer.
//
// Threads: post, emit, emit_to, renew_pages, notify and the menu calls may be called from any thread.
// Everything else is called on the main thread only; a body on the blocking pool gets there with
// `on_main_thread` and the dialog helpers below, which post and then wait without holding any
// mutex of its own.

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

// A window to create. Every window holds one web view that carries the window's label.
struct WindowOptions {
    std::string label = {};    // "preferences", "generator", "prompt-<id>"
    std::string page = {};     // the page of the program's own origin, "index.html"
    std::string title = {};
    std::string start_script = {};  // run in the page before its own scripts
    bool prompt = false;       // a prompt window: kept above the others, an overlay where the desktop has one
    int width = 0;             // inner size in logical pixels; 0: the shell's default
    int height = 0;
};

struct FileFilter {
    std::string label = {};
    std::vector<std::string> extensions = {};  // without the dot
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileDialog {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    // Without one the dialog says "Open File" or "Save File".
    std::optional<std::string> title = {};
    std::vector<FileFilter> filters = {};
    std::optional<std::filesystem::path> start_folder = {};
    std::optional<std::string> suggested_name = {};  // Save only; the dialog asks before replacing a file
    friend bool operator==(const FileDialog&, const FileDialog&) = default;
};

struct MessageDialog {
    enum class Level { Info, Warning, Error };
    enum class Buttons { Ok, OkCancel, YesNo };
    std::string title = {};
    std::string text = {};
    Level level = Level::Info;
    Buttons buttons = Buttons::Ok;
    friend bool operator==(const MessageDialog&, const MessageDialog&) = default;
};

// One line of a native menu: an item, whose id the menu listener receives when it is chosen, or a
// separator (no id).
struct MenuLine {
    std::string id = {};
    std::string label = {};
    std::string accelerator = {};  // "CmdOrCtrl+Shift+C"; empty: none
    bool enabled = true;
    bool separator() const { return id.empty(); }
    friend bool operator==(const MenuLine&, const MenuLine&) = default;
};

struct MenuColumn {
    std::string label = {};
    std::vector<MenuLine> lines = {};
    friend bool operator==(const MenuColumn&, const MenuColumn&) = default;
};

// A point in a window's logical coordinates, from its top left corner.
struct MenuPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const MenuPoint&, const MenuPoint&) = default;
};

// The user's choice: a path, or none when the dialog was cancelled.
using PathAnswer = std::function<void(std::optional<std::filesystem::path>)>;
// True for Ok or Yes, false for Cancel, No or a closed dialog.
using ChoiceAnswer = std::function<void(bool)>;

// Failures of the shell are display texts (the toolkit's own message).
using ShellResult = kdbxmill::Result<void, std::string>;

class Shell {
public:
    virtual ~Shell() = default;

    // Windows, by label.
    virtual bool window_exists(std::string_view label) = 0;
    virtual ShellResult unminimise_window(std::string_view label) = 0;
    virtual ShellResult show_window(std::string_view label) = 0;
    virtual ShellResult focus_window(std::string_view label) = 0;
    virtual ShellResult close_window(std::string_view label) = 0;
    virtual ShellResult create_window(const WindowOptions& options) = 0;
    // Whether the window is minimized, and whether it is shown at all; a shell that cannot tell
    // answers its reason.
    virtual kdbxmill::Result<bool, std::string> window_minimized(std::string_view label);
    virtual kdbxmill::Result<bool, std::string> window_visible(std::string_view label);

    // Events to the pages: to every window, or to the one with that label.
    virtual void emit(std::string_view event, std::string_view payload_json) = 0;
    virtual void emit_to(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
    // Ends the process that runs the windows' pages and loads every page afresh in a new one, so
    // that nothing typed into a page or shown by it outlives the lock (the kernel hands a dead
    // process's memory to no one unwiped). From any thread; it returns at once, and at the exit
    // the pages end without being loaded again.
    virtual void renew_pages() = 0;

    // Native dialogs. They return at once; the answer comes later on the main thread, exactly once.
    virtual void file_dialog(const FileDialog& dialog, PathAnswer answer) = 0;
    virtual void message_dialog(const MessageDialog& dialog, ChoiceAnswer answer) = 0;

    // The clipboard's text. The text written is the caller's to wipe; the text read is a new
    // secret buffer.
    virtual ShellResult write_clipboard(const kdbxmill::SecretText& text) = 0;
    virtual kdbxmill::Result<kdbxmill::SecretText, std::string> read_clipboard() = 0;

    // Runs the closure on the main thread, later, in the order posted.
    virtual void post(std::function<void()> closure) = 0;

    // Native menus; from any thread (the shell carries them out on the main thread). Items with
    // the same id are one item to the desktop: enabling one enables it wherever it shows.
    virtual ShellResult set_menu_bar(const std::vector<MenuColumn>& columns) = 0;
    virtual ShellResult set_menu_item_enabled(std::string_view item_id, bool enabled) = 0;
    // Pops a menu up in the window with that label, at the point or, with none, at the pointer.
    // It returns once the menu shows; a choice reaches the menu listener later.
    virtual ShellResult popup_menu(std::string_view label, const std::vector<MenuLine>& lines,
                                   std::optional<MenuPoint> at) = 0;

    virtual void notify(std::string_view title, std::string_view body) = 0;
    // Opens a link in the user's default handler for it.
    virtual ShellResult open_link(std::string_view url) = 0;
};

// Runs `work` on the main thread and waits for its value. For blocking-pool threads only: the
// main thread itself would wait for itself. The caller holds no mutex while it waits.
template <class F>
auto on_main_thread(Shell& shell, F work) -> decltype(work())
{
    using T = decltype(work());
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    shell.post([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<T>) {
            work();
            promise->set_value();
        } else {
            promise->set_value(work());
        }
    });
    return result.get();
}

// The shell's rejection of a call whose name is no command: "Command {} not found".
std::string command_not_found_text(std::string_view name);

// Shows a file dialog from a blocking-pool thread and waits for the user's answer.
std::optional<std::filesystem::path> ask_for_file(Shell& shell, FileDialog dialog);
// Shows a message dialog from a blocking-pool thread and waits for the user's choice.
bool ask_message(Shell& shell, MessageDialog dialog);

}  // namespace tarnwick::app
