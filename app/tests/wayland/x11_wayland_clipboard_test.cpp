// Copies with automatic clearing on real display systems, with the peer tools as the other
// programs: X11 (Xvfb, GTK's clipboard, xclip), Wayland through wlr data control (sway headless,
// wl-clipboard) and through ext data control (the stand-in compositor). Each case: the copy is
// pasted and cleared after the delay; another program's later copy stays; a lock clears at once.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "clipboard/clipboard_clear.hpp"
#include "clipboard/clipboard_services.hpp"
#include "clipboard/copy_to_clipboard.hpp"
#include "runtime/runtime.hpp"
#include "support/display_servers.hpp"
#include "support/gtk_clipboard_shell.hpp"
#include "support/inline_executor.hpp"
#include "support/recording_shell.hpp"
#include "support/stub_compositor.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"

// GLib and GTK keep some one-time allocations to the end of the process (type system, selection
// atoms); the leak checker is told to look past them, not at the program's own.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n";
}

// GDK's allocations through Xlib, which is built without frame pointers, stop the fast unwinder
// short of GDK's frames ("<unknown module>"), so the suppressions above could not name them: the
// allocations' stacks are taken the slow way.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace tarnwick::app {
namespace {

namespace tt = tarnwick::testing;
using tt::eventually;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One display system with its shell and the peer tool that plays the other programs.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual Shell& shell() = 0;
    // What another program pastes; empty when the clipboard holds nothing.
    virtual std::string paste() = 0;
    // Another program copies the text; returns once the clipboard shows it.
    virtual void copy_elsewhere(const std::string& text) = 0;
    // Runs the work where the shell's main thread is.
    virtual void on_main(std::function<void()> work) { work(); }
};

// GTK cannot take another X display after one it used has closed, so the X11 cases share one
// Xvfb and one GTK shell for the whole program; both are stopped at its end.
struct X11Session {
    tt::TempDir dir;
    testing::XvfbServer xvfb{dir.path(), "640x480x24"};
    tt::GtkClipboardShell shell{xvfb.display()};
};

X11Session& x11_session()
{
    static X11Session session;
    return session;
}

class X11Desktop final : public Desktop {
public:
    explicit X11Desktop(const fs::path& dir)
        : dir_(dir), session_(x11_session()), wayland_("WAYLAND_DISPLAY", nullptr),
          display_("DISPLAY", session_.xvfb.display().c_str())
    {
    }
    Shell& shell() override { return session_.shell; }
    std::string paste() override
    {
        return tt::peer_output({"xclip", "-o", "-selection", "clipboard"}).value_or("");
    }
    void copy_elsewhere(const std::string& text) override
    {
        tt::write_file(dir_ / "copied.txt", text);
        copier_ = std::make_unique<tt::ChildProcess>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-i", (dir_ / "copied.txt").string()},
            dir_ / "xclip.log");
        ASSERT_TRUE(eventually([&] { return paste() == text; }));
    }
    void on_main(std::function<void()> work) override { on_main_thread(session_.shell, std::move(work)); }

private:
    fs::path dir_;
    X11Session& session_;
    tt::ScopedEnv wayland_;
    tt::ScopedEnv display_;
    std::unique_ptr<tt::ChildProcess> copier_;
};

class SwayDesktop final : public Desktop {
public:
    explicit SwayDesktop(const fs::path& dir) : dir_(dir), sway_(dir), display_("WAYLAND_DISPLAY", sway_.socket().c_str()) {}
    Shell& shell() override { return shell_; }
    std::string paste() override { return tt::peer_output({"wl-paste", "--no-newline"}).value_or(""); }
    void copy_elsewhere(const std::string& text) override
    {
        copier_ = std::make_unique<tt::ChildProcess>(std::vector<std::string>{"wl-copy", "--foreground", text},
                                                          dir_ / "wl-copy.log");
        ASSERT_TRUE(eventually([&] { return paste() == text; }));
    }
    std::string types() { return tt::peer_output({"wl-paste", "--list-types"}).value_or(""); }
    const tt::SwayServer& sway() const { return sway_; }

private:
    fs::path dir_;
    tt::SwayServer sway_;
    tt::ScopedEnv display_;
    // Under Wayland the shell's clipboard is never used; recording it shows that.
    testing::RecordingShell shell_;
    std::unique_ptr<tt::ChildProcess> copier_;
};

class ExtDesktop final : public Desktop {
public:
    explicit ExtDesktop(const fs::path& dir)
        : stub_(dir, {}), display_("WAYLAND_DISPLAY", stub_.socket_path().c_str())
    {
    }
    Shell& shell() override { return shell_; }
    std::string paste() override { return stub_.selection_text().value_or(""); }
    void copy_elsewhere(const std::string& text) override { stub_.set_foreign_text(text); }
    tt::StubCompositor& stub() { return stub_; }

private:
    tt::StubCompositor stub_;
    tt::ScopedEnv display_;
    testing::RecordingShell shell_;
};

enum class Kind { X11, Sway, Ext };

// The application over one desktop: its state, the real clear timers on a runtime of its own.
class ClipboardOnDisplay : public ::testing::TestWithParam<Kind> {
protected:
    ClipboardOnDisplay()
    {
        switch (GetParam()) {
        case Kind::X11:
            desktop_ = std::make_unique<X11Desktop>(dir_.path());
            break;
        case Kind::Sway:
            desktop_ = std::make_unique<SwayDesktop>(dir_.path());
            break;
        case Kind::Ext:
            desktop_ = std::make_unique<ExtDesktop>(dir_.path());
            break;
        }
        app_ = std::make_unique<AppHandle>(desktop_->shell(), executor_);
        state_ = std::make_shared<AppState>(AppStateInputs{.config_path = dir_ / "config" / "config.toml",
                                                           .sync_dir = dir_ / "data" / "sync"});
        (void)app_->states().manage(state_);
        set_clear_secs(2);
        // The services take the main thread to be the one that installs them.
        desktop_->on_main([this] { install_clipboard(*app_, std::make_unique<RuntimeClearTimers>(*runtime_)); });
    }
    ~ClipboardOnDisplay() override
    {
        runtime_.reset();  // no timer may outlive the application it clears for
        app_.reset();
    }

    void set_clear_secs(std::uint64_t secs)
    {
        state_->config.with([secs](config::Config& config) { config.settings.clipboard_clear_secs = secs; });
    }
    void copy(std::string_view text) { ASSERT_TRUE(copy_to_clipboard(*app_, kdbxmill::SecretText(text))); }
    bool has_record()
    {
        return state_->clipboard.with([](std::optional<ClipboardRecord>& record) { return record.has_value(); });
    }

    tt::TempDir dir_;
    std::unique_ptr<Desktop> desktop_;
    testing::InlineExecutor executor_;
    std::unique_ptr<AppHandle> app_;
    std::shared_ptr<AppState> state_;
    std::unique_ptr<runtime::Runtime> runtime_ = std::make_unique<runtime::Runtime>(2);
};

TEST_P(ClipboardOnDisplay, TheCopyIsPastedAndClearedAfterTheDelay)
{
    auto copied = std::chrono::steady_clock::now();
    copy("correct horse\n");
    EXPECT_EQ(desktop_->paste(), "correct horse\n");
    ASSERT_TRUE(eventually([&] { return desktop_->paste().empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - copied, 2s);
    EXPECT_TRUE(eventually([&] { return !has_record(); }));
}

TEST_P(ClipboardOnDisplay, AnotherProgramsCopyStays)
{
    copy("correct horse");
    desktop_->copy_elsewhere("the user's own");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(desktop_->paste(), "the user's own");
    EXPECT_TRUE(has_record());
}

TEST_P(ClipboardOnDisplay, TheLockClearsAtOnce)
{
    set_clear_secs(0);
    copy("battery staple");
    EXPECT_EQ(desktop_->paste(), "battery staple");
    clear_clipboard_on_lock(*app_);
    EXPECT_EQ(desktop_->paste(), "");
    EXPECT_FALSE(has_record());
}

TEST_P(ClipboardOnDisplay, TheLockLeavesAnotherProgramsCopy)
{
    set_clear_secs(0);
    copy("battery staple");
    desktop_->copy_elsewhere("the user's own");
    clear_clipboard_on_lock(*app_);
    EXPECT_EQ(desktop_->paste(), "the user's own");
    EXPECT_FALSE(has_record());
}

INSTANTIATE_TEST_SUITE_P(Displays, ClipboardOnDisplay, ::testing::Values(Kind::X11, Kind::Sway, Kind::Ext),
                         [](const auto& info) {
                             switch (info.param) {
                             case Kind::X11:
                                 return std::string("X11");
                             case Kind::Sway:
                                 return std::string("SwayWlr");
                             case Kind::Ext:
                                 return std::string("StubExt");
                             }
                             return std::string();
                         });

class WaylandOnly : public ClipboardOnDisplay {};

TEST_P(WaylandOnly, TheShellsClipboardIsNeverUsed)
{
    copy("correct horse");
    ASSERT_TRUE(eventually([&] { return desktop_->paste().empty(); }));
    auto& recording = static_cast<testing::RecordingShell&>(desktop_->shell());
    EXPECT_TRUE(recording.calls_named("write_clipboard").empty());
    EXPECT_TRUE(recording.calls_named("read_clipboard").empty());
}

INSTANTIATE_TEST_SUITE_P(Displays, WaylandOnly, ::testing::Values(Kind::Sway, Kind::Ext),
                         [](const auto& info) { return std::string(info.param == Kind::Sway ? "SwayWlr" : "StubExt"); });

TEST(SwayFocus, ACopyWorksWhileAnotherProgramsWindowHasTheFocus)
{
    tt::TempDir dir;
    SwayDesktop desktop(dir.path());
    // A terminal takes the focus; the program has no window at all.
    tt::ChildProcess terminal({"weston-terminal"}, dir / "terminal.log");
    ASSERT_TRUE(eventually([&] { return desktop.sway().focused_app_id() == "org.freedesktop.weston.wayland-terminal"; }));
    testing::InlineExecutor executor;
    AppHandle app(desktop.shell(), executor);
    auto state = std::make_shared<AppState>(AppStateInputs{.config_path = dir / "config.toml", .sync_dir = dir / "sync"});
    (void)app.states().manage(state);
    runtime::Runtime runtime(1);
    install_clipboard(app, std::make_unique<RuntimeClearTimers>(runtime));
    ASSERT_TRUE(copy_to_clipboard(app, kdbxmill::SecretText(std::string_view("focus elsewhere"))));
    EXPECT_EQ(desktop.paste(), "focus elsewhere");
    EXPECT_NE(desktop.types().find("x-kde-passwordManagerHint\n"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::app
