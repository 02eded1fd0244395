/*
 * Decodes the choice a passkey window sends and delivers it as the answer to that window's prompt.
 * The decoder accepts a bare name or an object with one key and refuses the rest with a text. The
 * command then takes the prompt from the shared prompts, answers it and closes its window, in that
 * order; when no prompt can be taken, it does neither.
 */
#include "commands/passkey_answer.hpp"

#include <fmt/format.h>

#include "dispatch/reply.hpp"
#include "json/decode.hpp"
#include "windows/prompt_windows.hpp"

namespace tarnwick::app {
namespace {

// The positions are what choice_variant returns and the decoder compares with 0 and 1, so
// reordering the names would swap their meanings.
constexpr std::string_view choice_variants[] = {"new", "entry"};

// 0 for "new", 1 for "entry".
Decoded<std::size_t> choice_variant(std::string_view name)
{
    for (std::size_t i = 0; i < std::size(choice_variants); ++i)
        if (choice_variants[i] == name)
            return i;
    return kdbxmill::fail(fmt::format("unknown variant `{}`, expected {}", name, expected_variants(choice_variants)));
}

}  // namespace

Decoded<PasskeyChoice> decode_passkey_choice(const JsonValue& value)
{
    if (value.kind == JsonValue::Kind::String) {
        // A bare "entry" carries no id and is refused here; an unknown name has already failed
        // inside TRY.
        if (TRY(choice_variant(value.string_view())) == 1)
            return kdbxmill::fail(std::string("invalid type: unit variant, expected newtype variant"));
        return PasskeyChoice{};
    }
    if (value.kind != JsonValue::Kind::Object)
        return kdbxmill::fail(invalid_type(value, "enum PasskeyChoice"));
    if (value.members.size() != 1)
        return kdbxmill::fail(std::string("invalid value: a map, expected map with a single key"));
    const JsonMember& only = value.members.front();
    // The key is judged before its value: {"x": 5} reports the unknown variant, while {"new": 5}
    // gets past this and fails because 5 is not null.
    if (TRY(choice_variant(only.key)) == 0) {
        if (!only.value.is_null())
            return kdbxmill::fail(invalid_type(only.value, "unit"));
        return PasskeyChoice{};
    }
    return PasskeyChoice{TRY(decode_text(only.value))};
}

CommandResult browser_passkey_answer(CommandContext& context)
{
    const std::string label = TRY(context.calling_window());
    AppState& state = context.state();
    const PasskeyChoice* choice = context.args.optional_record<PasskeyChoice>("choice");
    const system::Clock::Monotonic now = state.clock.monotonic();
    const auto taken = take_window_prompt(state.prompts, label, PromptKind::Passkey, choice != nullptr, now);
    if (!taken)
        return reply_null();
    // Stays empty when the window declined, which sets declining apart from a choice in the
    // answer.
    std::optional<std::string> text;
    if (choice != nullptr)
        text = passkey_choice_text(*choice);
    answer_prompt(state.prompt_reply, *taken, PromptAnswer{PromptAnswer::Passkey{std::move(text)}});
    close_prompt_window(context.app, PromptKind::Passkey, *taken);
    return reply_null();
}

}  // namespace tarnwick::app
