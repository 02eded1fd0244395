/*
 * Takes a call from the name lookup to its reply. A known command goes to run_handler, which
 * replies before it returns, or to run_task, which spawns the work on the executor. Both use
 * prepare, which answers a decoding failure itself, so an empty context means the reply has
 * already been sent. Spawned work holds the app and the row by reference, and both must outlive
 * it.
 */
#include "dispatch/dispatcher.hpp"

#include <memory>

#include "dispatch/arguments.hpp"
#include "dispatch/run_blocking.hpp"
#include "shell/shell.hpp"

namespace tarnwick::app {
namespace {

Reply reply_of(CommandResult result)
{
    if (!result)
        return rejection(result.error());
    return Reply{true, std::move(*result)};
}

// Decodes the arguments into a context, or answers the decoding failure.
std::optional<CommandContext> prepare(AppHandle& app, const CommandRow& command_row, Request& request)
{
    // What decoding yields must not point into the body, which is cleared next.
    auto args = decode_arguments(command_row.name, command_row.args, request.body);
    // The body is not needed beyond this point; its secrets are wiped now.
    request.body.bytes.clear();
    if (!args) {
        request.reply(rejection(args.error()));
        return std::nullopt;
    }
    // The label is moved out, but the reply function stays in the request for the caller to use.
    return CommandContext{app, command_row.name, std::move(*args), std::move(request.window_label)};
}

void run_handler(AppHandle& app, const CommandRow& command_row, Request& request)
{
    auto context = prepare(app, command_row, request);
    if (context)
        request.reply(reply_of(command_row.body(*context)));
}

void run_task(AppHandle& app, const CommandRow& command_row, std::shared_ptr<Request> request)
{
    // The request is shared because both this task and the later completion of a blocking body
    // need its reply function.
    app.executor().spawn([&app, &command_row, request] {
        auto context = prepare(app, command_row, *request);
        if (!context)
            return;
        if (command_row.run == RunKind::Task) {
            request->reply(reply_of(command_row.body(*context)));
            return;
        }
        // std::function needs a copyable callable, and the context cannot be copied since its
        // arguments may hold a unique_ptr. Sharing it makes the lambda below copyable.
        auto shared_context = std::make_shared<CommandContext>(std::move(*context));
        run_blocking(
            app, command_row.touch, [&command_row, shared_context] { return command_row.body(*shared_context); },
            [request](CommandResult result) { request->reply(reply_of(std::move(result))); });
    });
}

}  // namespace

Reply rejection(std::string_view text)
{
    return Reply{false, {}, std::string(text)};
}

bool invoke_handler(AppHandle& app, const CommandTable& table, Request& request)
{
    const CommandRow* command_row = table.find(request.command);
    if (command_row == nullptr)
        return false;
    // A handler works on the caller's request in place; the other kinds move it away, so the
    // caller must not use it after true is returned.
    if (command_row->run == RunKind::Handler)
        run_handler(app, *command_row, request);
    else
        run_task(app, *command_row, std::make_shared<Request>(std::move(request)));
    return true;
}

void dispatch(AppHandle& app, const CommandTable& table, Request request)
{
    // Nothing is moved before the name is found, so the request is still whole when the call is
    // declined.
    if (!invoke_handler(app, table, request))
        request.reply(rejection(command_not_found_text(request.command)));
}

Request json_request(std::string command, std::string_view json, std::function<void(Reply)> reply,
                     std::optional<std::string> window_label)
{
    return Request{std::move(command), RequestBody{RequestBody::Kind::Json, kdbxmill::SecretBytes(json)},
                   std::move(window_label), std::move(reply)};
}

}  // namespace tarnwick::app
