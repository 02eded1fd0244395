/*
 * Runs the blocking dialog helpers and main-thread calls against a shell that records what it is
 * asked and hands out scripted answers. Answers are queued on the shell before the asking code
 * runs, and the recorded calls or the set of windows are checked afterwards. With queued posting
 * the test thread has to play the main thread while another thread asks; the other tests ask and
 * are answered on one thread.
 */
#include "support/recording_shell.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace tarnwick::app {
namespace {

using testing::RecordingShell;
using testing::ShellCall;

TEST(ShellDialogs, ABlockingThreadWaitsForTheAnswerGivenOnTheMainThread)
{
    RecordingShell shell(RecordingShell::Posting::Queued);
    shell.answer_next_file_dialog(std::filesystem::path("/home/u/db.kdbx"));
    std::optional<std::filesystem::path> answer;
    // The asking needs its own thread because it blocks until the posted work has run, and
    // run_posted is called from this one.
    std::thread body([&] { answer = ask_for_file(shell, FileDialog{.title = "Open a database"}); });
    // The dialog opens only when the main thread runs what the body posted.
    while (shell.run_posted() == 0)
        std::this_thread::yield();
    // The join comes before answer is read, since the body writes it without a lock.
    body.join();
    EXPECT_EQ(answer, std::filesystem::path("/home/u/db.kdbx"));
    EXPECT_EQ(shell.calls_named("file_dialog"), (std::vector<ShellCall>{{"file_dialog", {"open", "Open a database"}}}));
}

TEST(ShellDialogs, AnUnscriptedDialogIsCancelled)
{
    RecordingShell shell;
    EXPECT_EQ(ask_for_file(shell, FileDialog{.mode = FileDialog::Mode::Save}), std::nullopt);
    EXPECT_FALSE(ask_message(shell, MessageDialog{.title = "t", .text = "x"}));
    shell.answer_next_message(true);
    EXPECT_TRUE(ask_message(shell, MessageDialog{.title = "t", .text = "x"}));
}

TEST(ShellDialogs, OnMainThreadAnswersTheClosuresValue)
{
    RecordingShell shell;
    shell.set_clipboard("copied");
    const auto text = on_main_thread(shell, [&] { return shell.read_clipboard(); });
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->view(), "copied");
}

TEST(RecordingShell, WindowsOpenCloseAndFailOnRequest)
{
    RecordingShell shell;
    EXPECT_FALSE(shell.window_exists("generator"));
    ASSERT_TRUE(shell.create_window(WindowOptions{.label = "generator", .page = "index.html"}).has_value());
    EXPECT_TRUE(shell.window_exists("generator"));
    shell.fail_next("focus_window", "no focus");
    EXPECT_EQ(shell.focus_window("generator").error(), "no focus");
    EXPECT_TRUE(shell.close_window("generator").has_value());
    // The first close took the window away, so the second has nothing to close and reports an
    // error.
    EXPECT_FALSE(shell.close_window("generator").has_value());
    EXPECT_EQ(shell.windows(), std::set<std::string>{});
}

}  // namespace
}  // namespace tarnwick::app
