/*
 * Turns a request body into the keyed values that a command's body reads. decode_arguments parses
 * the body once and walks the rules in order, and decode_value picks a decoder by kind; the first
 * failure returns its text. An optional argument that is absent or null is stored as monostate,
 * which present tests and the optional getters turn into an empty answer. A getter must name a
 * declared key with the type of its kind: find panics on an undeclared key, and std::get throws on
 * another type.
 */
#include "dispatch/arguments.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "json/json_reader.hpp"

namespace tarnwick::app {

// Decides two things at once: whether decode_value lets null through and whether decode_arguments
// lets the key be missing. Flag and Count fall under the default, so an absent flag is refused,
// not read as false.
bool ArgumentRule::required() const
{
    switch (kind) {
    case ArgKind::OptionalText:
    case ArgKind::OptionalSecretText:
    case ArgKind::OptionalPath:
    case ArgKind::OptionalCount: return false;
    case ArgKind::Record: return !record_allows_null;
    default: return true;
    }
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::string missing_key_text(std::string_view command, std::string_view key)
{
    return fmt::format("command {} missing required key {}", command, key);
}

namespace {

// The argument's value in the document: the last member under its key, as JsonValue::find has it.
JsonValue* member_value(JsonValue& document, std::string_view key)
{
    for (auto it = document.members.rbegin(); it != document.members.rend(); ++it)
        if (it->key == key)
            return &it->value;
    return nullptr;
}

// The value of one present, non-null-or-null argument, by its kind. A secret's text is moved out
// of the document, which is dropped after the decoding: no second copy is made of it.
Decoded<Arguments::Value> decode_value(const ArgumentRule& rule, JsonValue& value)
{
    const bool optional = !rule.required();
    // Null ends here only for an optional rule. For a required one it goes on to the decoder, so a
    // Text argument fails with "invalid type: null, expected a string".
    if (optional && value.is_null())
        return Arguments::Value{};
    switch (rule.kind) {
    case ArgKind::Text:
    case ArgKind::OptionalText: return Arguments::Value{TRY(decode_text(value))};
    case ArgKind::SecretText:
    case ArgKind::OptionalSecretText:
        if (value.kind != JsonValue::Kind::String)
            return Arguments::Value{TRY(decode_secret_text(value))};  // its refusal
        // The member is moved from after this, so no second rule may read a secret under the same
        // key.
        return Arguments::Value{kdbxmill::SecretText(std::move(value.text))};
    case ArgKind::Path:
    case ArgKind::OptionalPath: return Arguments::Value{TRY(decode_path(value))};
    case ArgKind::Flag: return Arguments::Value{TRY(decode_bool(value))};
    case ArgKind::Count:
    case ArgKind::OptionalCount: return Arguments::Value{TRY(decode_u64(value))};
    case ArgKind::Record: return Arguments::Value{TRY(rule.decode(value))};
    }
    // Each listed kind returns inside the switch, so a new kind needs a case there, and one in
    // required() if it is optional.
    return kdbxmill::fail(std::string("unknown argument kind"));
}

}  // namespace

kdbxmill::Result<Arguments, std::string> decode_arguments(std::string_view command, std::span<const ArgumentRule> rules,
                                                          const RequestBody& body)
{
    Arguments args;
    // A command without arguments accepts whatever was sent, even malformed JSON. Returning here
    // also makes rules.front() valid below.
    if (rules.empty())
        return args;  // the body is not looked at
    // No single argument is at fault when the whole body is unusable, so the first rule's key
    // stands in the text.
    if (body.kind == RequestBody::Kind::Bytes)
        return kdbxmill::fail(invalid_args_text(
            rules.front().key, command,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command,
                        rules.front().key)));
    std::vector<std::string_view> keys;
    keys.reserve(rules.size());
    for (const ArgumentRule& rule : rules)
        keys.push_back(rule.key);
    auto document = read_json_members(body.bytes.view(), keys);
    if (!document)
        return kdbxmill::fail(invalid_args_text(rules.front().key, command, document.error().text));
    for (const ArgumentRule& rule : rules) {
        // A parsed document that is not an object counts as having no keys: required arguments are
        // refused as missing, optional ones come out absent.
        JsonValue* value = document->is_object() ? member_value(*document, rule.key) : nullptr;
        if (value == nullptr) {
            if (rule.required())
                return kdbxmill::fail(invalid_args_text(rule.key, command, missing_key_text(command, rule.key)));
            // The empty slot lets find tell an absent argument from an undeclared one, for which
            // it panics.
            args.add(rule.key, Arguments::Value{});
            continue;
        }
        auto decoded = decode_value(rule, *value);
        if (!decoded)
            return kdbxmill::fail(invalid_args_text(rule.key, command, decoded.error()));
        // The stored key is a view of the rule's text, which must outlive the Arguments.
        args.add(rule.key, std::move(*decoded));
    }
    return args;
}

bool Arguments::present(std::string_view key) const
{
    return !std::holds_alternative<std::monostate>(find(key));
}

std::optional<std::string> Arguments::optional_text(std::string_view key) const
{
    if (!present(key))
        return std::nullopt;
    return text(key);
}

std::optional<std::uint64_t> Arguments::optional_count(std::string_view key) const
{
    if (!present(key))
        return std::nullopt;
    return count(key);
}

std::optional<std::filesystem::path> Arguments::optional_path(std::string_view key) const
{
    if (!present(key))
        return std::nullopt;
    return path(key);
}

// The slot still holds a SecretText after the move, so present stays true and a second call hands
// out the moved-from secret. Take it once.
std::optional<kdbxmill::SecretText> Arguments::take_optional_secret(std::string_view key)
{
    if (!present(key))
        return std::nullopt;
    return std::move(secret(key));
}

const Arguments::Value& Arguments::find(std::string_view key) const
{
    for (const auto& [name, value] : values_)
        if (name == key)
            return value;
    // Bad input cannot lead here, because decode_arguments stores a value for each rule; only a
    // mismatch between a body and its row can.
    kdbxmill::panic("a command asked for an argument its row does not declare");
}

}  // namespace tarnwick::app
