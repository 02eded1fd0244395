#include "commands/window_commands.hpp"

#include "app/app_handle.hpp"
#include "dispatch/reply.hpp"

namespace tarnwick::app {
namespace {

constexpr std::string_view request_kinds[] = {"open", "close"};
constexpr std::string_view extra_windows[] = {"preferences", "import", "generator"};

RecordField variant_field(std::string_view name, std::span<const std::string_view> names, std::size_t& target)
{
    return {name,
            [names, &target](const JsonValue& v) -> Decoded<void> {
                target = TRY(decode_variant(v, names));
                return {};
            },
            true};
}

}  // namespace

Decoded<WindowRequest> decode_window_request(const JsonValue& value)
{
    const RecordShape shape{"internally tagged enum WindowRequest"};
    std::size_t what = 0;
    const RecordField tag[] = {variant_field("do", request_kinds, what)};
    TRY(decode_record(value, shape, tag));
    if (what == 1)
        return WindowRequest{WindowRequest::Do::Close};
    std::size_t window = 0;
    const RecordField name[] = {variant_field("name", extra_windows, window)};
    TRY(decode_record(value, shape, name));
    return WindowRequest{WindowRequest::Do::Open, static_cast<AuxWindow>(window)};
}

CommandResult prompt_ready(CommandContext& context)
{
    const std::string label = TRY(context.calling_window());
    AppState& state = *TRY(context.handler_state());
    const system::Clock::Monotonic now = state.clock.monotonic();
    state.prompts.with([&](PromptMap& prompts) {
        const auto found = prompts.find(label);
        // Only the first report counts.
        if (found != prompts.end() && !found->second.ready_at)
            found->second.ready_at = now;
    });
    return reply_null();
}

CommandResult prompt_question(CommandContext& context)
{
    const std::string label = TRY(context.calling_window());
    AppState& state = *TRY(context.handler_state());
    return state.prompts.with([&](PromptMap& prompts) -> CommandResult {
        const auto found = prompts.find(label);
        if (found == prompts.end())
            return reply_null();
        const PendingPrompt& prompt = found->second;
        return reply_with([&](JsonWriter& out) {
            out.begin_object();
            out.key("kind").string(prompt.kind == PromptKind::Ssh ? "ssh" : "passkey");
            out.key("question").raw(prompt.question.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
            out.end_object();
        });
    });
}

CommandResult window_request(CommandContext& context)
{
    const std::string label = TRY(context.calling_window());
    const WindowRequest& request = context.args.record<WindowRequest>("request");
    Shell& shell = context.app.shell();
    if (request.what == WindowRequest::Do::Open)
        open_aux_window(shell, request.window);
    else if (label == "preferences" || label == "generator")
        (void)shell.close_window(label);  // a window already gone needs no closing
    return reply_null();
}

}  // namespace tarnwick::app
