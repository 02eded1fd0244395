/*
 * Decodes the two generator recipes from JSON and turns what the generators make into command
 * replies. Each decoder pairs field names with references into a local recipe, lets decode_record
 * fill it and returns it. The commands take the finished recipe from their "spec" argument and
 * pass the generator's result through one shared helper.
 */
#include "commands/generator_commands.hpp"

#include "dispatch/reply.hpp"

namespace tarnwick::app {
namespace {

// The returned field holds a reference to the target, so the target must outlive it; the decoders
// declare the recipe before the field array for that reason.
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

// The secret is moved out of the result into the reply, so no second copy is made here; a
// generator's error becomes the refusal text.
CommandResult generated(kdbxmill::Result<kdbxmill::SecretText, generate::GenerateError> made)
{
    if (!made)
        return refuse(made.error().message());
    return secret_to_json(std::move(*made));
}

}  // namespace

Decoded<generate::GeneratorRecipe> decode_generator_recipe(const JsonValue& value)
{
    generate::GeneratorRecipe recipe;
    // The order matters for the array form: [20, true, true, true, false, false] means length 20
    // with lower, upper and digits on, symbols and exclude_ambiguous off.
    const RecordField fields[] = {
        u64_field("length", recipe.length),       bool_field("lower", recipe.lower),
        bool_field("upper", recipe.upper),        bool_field("digits", recipe.digits),
        bool_field("symbols", recipe.symbols),    bool_field("exclude_ambiguous", recipe.exclude_ambiguous),
    };
    TRY(decode_record(value, RecordShape{"struct GeneratorRecipe", true}, fields));
    return recipe;
}

Decoded<generate::PassphraseRecipe> decode_passphrase_recipe(const JsonValue& value)
{
    generate::PassphraseRecipe recipe;
    // Keep this order too: ["words", "separator", "capitalise", "digit"] is how an array such as
    // [5, "-", true, false] is read.
    const RecordField fields[] = {
        u64_field("words", recipe.words),
        text_field("separator", recipe.separator),
        bool_field("capitalise", recipe.capitalise),
        bool_field("digit", recipe.digit),
    };
    TRY(decode_record(value, RecordShape{"struct PassphraseRecipe", true}, fields));
    return recipe;
}

CommandResult generate_password_command(CommandContext& context)
{
    return generated(generate::generate_password(context.args.record<generate::GeneratorRecipe>("spec")));
}

CommandResult generate_passphrase_command(CommandContext& context)
{
    return generated(generate::generate_passphrase(context.args.record<generate::PassphraseRecipe>("spec")));
}

}  // namespace tarnwick::app
