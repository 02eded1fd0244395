/*
 * Turns the shell's callback dialogs into blocking calls: a posted closure opens the dialog, and
 * the caller sleeps on a future until the answer callback fulfils the promise. Called on the main
 * thread, they would wait for a closure that cannot run. The two window queries are the fallback
 * for shells that do not override them, and always fail with a reason.
 */
#include "shell/shell.hpp"

#include <fmt/format.h>

namespace tarnwick::app {
namespace {

// The dialog is opened on the main thread; its answer arrives there later and fulfils the promise
// that the waiting thread holds.
template <class T, class Show>
T wait_for_answer(Shell& shell, Show show)
{
    // Shared, because the posted closure and the answer callback both hold it, and std::function
    // needs captures that can be copied, which a bare promise cannot.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    shell.post([promise, show = std::move(show)]() mutable {
        show([promise](T value) { promise->set_value(std::move(value)); });
    });
    return answer.get();
}

}  // namespace

std::string command_not_found_text(std::string_view name)
{
    return fmt::format("Command {} not found", name);
}

kdbxmill::Result<bool, std::string> Shell::window_minimized(std::string_view)
{
    return kdbxmill::fail(std::string("the window's state is not known"));
}

kdbxmill::Result<bool, std::string> Shell::window_visible(std::string_view)
{
    return kdbxmill::fail(std::string("the window's state is not known"));
}

std::optional<std::filesystem::path> ask_for_file(Shell& shell, FileDialog dialog)
{
    using Answer = std::optional<std::filesystem::path>;
    return wait_for_answer<Answer>(shell, [&shell, dialog = std::move(dialog)](std::function<void(Answer)> done) {
        shell.file_dialog(dialog, std::move(done));
    });
}

bool ask_message(Shell& shell, MessageDialog dialog)
{
    return wait_for_answer<bool>(shell, [&shell, dialog = std::move(dialog)](std::function<void(bool)> done) {
        shell.message_dialog(dialog, std::move(done));
    });
}

}  // namespace tarnwick::app
