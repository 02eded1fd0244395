#include "commands/generator_commands.hpp"

#include "dispatch/reply.hpp"

namespace tarnwick::app {
namespace {

RecordField u64_field(std::string_view name, std::uint64_t& target)
{
    return {name, [&target](const JsonValue& v) -> Decoded<void> {
                target = TRY(decode_u64(v));
                return {};
            }};
}

RecordField bool_field(std::string_view name, bool& target)
{
    return {name, [&target](const JsonValue& v) -> Decoded<void> {
                target = TRY(decode_bool(v));
                return {};
            }};
}

RecordField text_field(std::string_view name, std::string& target)
{
    return {name, [&target](const JsonValue& v) -> Decoded<void> {
                target = TRY(decode_text(v));
                return {};
            }};
}

CommandResult generated(kdbxmill::Result<kdbxmill::SecretText, generate::GenerateError> made)
{
    if (!made)
        return refuse(made.error().message());
    return secret_to_json(std::move(*made));
}

}  // namespace

Decoded<generate::GeneratorSpec> decode_generator_spec(const JsonValue& value)
{
    generate::GeneratorSpec spec;
    const RecordField fields[] = {
        u64_field("length", spec.length),       bool_field("lower", spec.lower),
        bool_field("upper", spec.upper),        bool_field("digits", spec.digits),
        bool_field("symbols", spec.symbols),    bool_field("exclude_ambiguous", spec.exclude_ambiguous),
    };
    TRY(decode_record(value, RecordShape{"struct GeneratorSpec", true}, fields));
    return spec;
}

Decoded<generate::PassphraseSpec> decode_passphrase_spec(const JsonValue& value)
{
    generate::PassphraseSpec spec;
    const RecordField fields[] = {
        u64_field("words", spec.words),
        text_field("separator", spec.separator),
        bool_field("capitalise", spec.capitalise),
        bool_field("digit", spec.digit),
    };
    TRY(decode_record(value, RecordShape{"struct PassphraseSpec", true}, fields));
    return spec;
}

CommandResult generate_password_command(CommandContext& context)
{
    return generated(generate::generate_password(context.args.record<generate::GeneratorSpec>("spec")));
}

CommandResult generate_passphrase_command(CommandContext& context)
{
    return generated(generate::generate_passphrase(context.args.record<generate::PassphraseSpec>("spec")));
}

}  // namespace tarnwick::app
