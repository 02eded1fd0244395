/*
 * Serves prompt windows, which report that they are ready and fetch their question, and lets pages
 * open or close auxiliary windows. A prompt is found by the label of the calling window, so a page
 * cannot name another window's prompt. The prompt map is shared state and is touched only inside
 * its with() call, while window requests go straight to the shell.
 */
#include "commands/window_commands.hpp"

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "dispatch/reply.hpp"

namespace tarnwick::app {
namespace {

// The position matters: decode_window_request tests for 1, which is "close".
constexpr std::string_view request_kinds[] = {"open", "close"};
// The position is cast to AuxWindow, so this order must match that enum.
constexpr std::string_view extra_windows[] = {"preferences", "import", "generator"};

// A variant's name, or its place in the list as an integer, as the page may send a window.
Decoded<std::size_t> decode_variant_or_index(const JsonValue& value, std::span<const std::string_view> names)
{
    if (value.kind != JsonValue::Kind::Unsigned)
        return decode_variant(value, names);
    // With three names, 2 is the last valid index and 3 is an error. The check comes before the
    // cast, so a huge number cannot be narrowed into a valid one.
    if (value.unsigned_value >= names.size())
        return kdbxmill::fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}",
                                          value.unsigned_value, names.size()));
    return static_cast<std::size_t>(value.unsigned_value);
}

// The decoder is a template argument, so one helper serves both the name-only and the
// name-or-index form. The field keeps a reference to target, which must outlive the decoding.
template <Decoded<std::size_t> (*decode)(const JsonValue&, std::span<const std::string_view>)>
RecordField variant_field(std::string_view name, std::span<const std::string_view> names, std::size_t& target)
{
    return {name,
            [names, &target](const JsonValue& v) -> Decoded<void> {
                target = TRY(decode(v, names));
                return {};
            },
            true};
}

}  // namespace

Decoded<WindowRequest> decode_window_request(const JsonValue& value)
{
    const RecordShape shape{"internally tagged enum WindowRequest"};
    std::size_t what = 0;
    const RecordField tag[] = {variant_field<decode_variant>("do", request_kinds, what)};
    // Decoded in two passes, because only "open" needs a name. The first pass reads the tag alone,
    // and "close" returns before any name is looked at.
    TRY(decode_record(value, shape, tag));
    if (what == 1)
        return WindowRequest{WindowRequest::Do::Close};
    std::size_t window = 0;
    const RecordField name[] = {variant_field<decode_variant_or_index>("name", extra_windows, window)};
    TRY(decode_record(value, shape, name));
    return WindowRequest{WindowRequest::Do::Open, static_cast<AuxWindow>(window)};
}

CommandResult prompt_ready(CommandContext& context)
{
    const std::string label = TRY(context.calling_window());
    AppState& state = *TRY(context.handler_state());
    // Read before the lock is taken, so waiting for the prompt map does not make the recorded time
    // later.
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
        // A window with no pending prompt gets null, not an error.
        if (found == prompts.end())
            return reply_null();
        const PendingPrompt& prompt = found->second;
        // The reply is built while the map is still locked, because prompt refers to an entry
        // inside it.
        return reply_with([&](JsonWriter& out) {
            out.begin_object();
            out.key("kind").string(prompt.kind == PromptKind::Ssh ? "ssh" : "passkey");
            // An indent of -1 gives compact JSON. The replace handler substitutes invalid UTF-8,
            // where the library's default would throw.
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
    // Any window whose call gets this far may open one, but closing acts only on the caller itself
    // and only for the two labels below; from other windows it does nothing and still replies
    // null.
    if (request.what == WindowRequest::Do::Open)
        open_aux_window(shell, request.window);
    else if (label == "preferences" || label == "generator")
        (void)shell.close_window(label);  // a window already gone needs no closing
    return reply_null();
}

}  // namespace tarnwick::app
