#include "dispatch/arguments.hpp"

#include <optional>

#include <fmt/format.h>

#include "json/json_reader.hpp"

namespace tarnwick::app {

bool ArgumentRule::required() const
{
    switch (kind) {
    case ArgKind::OptionalText:
    case ArgKind::OptionalSecretText:
    case ArgKind::OptionalPath: return false;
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

// The value of one present, non-null-or-null argument, by its kind.
Decoded<Arguments::Value> decode_value(const ArgumentRule& rule, const JsonValue& value)
{
    const bool optional = !rule.required();
    if (optional && value.is_null())
        return Arguments::Value{};
    switch (rule.kind) {
    case ArgKind::Text:
    case ArgKind::OptionalText: return Arguments::Value{TRY(decode_text(value))};
    case ArgKind::SecretText:
    case ArgKind::OptionalSecretText: return Arguments::Value{TRY(decode_secret_text(value))};
    case ArgKind::Path:
    case ArgKind::OptionalPath: return Arguments::Value{TRY(decode_path(value))};
    case ArgKind::Flag: return Arguments::Value{TRY(decode_bool(value))};
    case ArgKind::Count: return Arguments::Value{TRY(decode_u64(value))};
    case ArgKind::Record: return Arguments::Value{TRY(rule.decode(value))};
    }
    return kdbxmill::fail(std::string("unknown argument kind"));
}

}  // namespace

kdbxmill::Result<Arguments, std::string> decode_arguments(std::string_view command, std::span<const ArgumentRule> rules,
                                                          const RequestBody& body)
{
    Arguments args;
    if (rules.empty())
        return args;  // the body is not looked at
    if (body.kind == RequestBody::Kind::Bytes)
        return kdbxmill::fail(invalid_args_text(
            rules.front().key, command,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command,
                        rules.front().key)));
    auto document = read_json(body.bytes.view());
    if (!document)
        return kdbxmill::fail(invalid_args_text(rules.front().key, command, document.error().text));
    for (const ArgumentRule& rule : rules) {
        const JsonValue* value = document->is_object() ? document->find(rule.key) : nullptr;
        if (value == nullptr) {
            if (rule.required())
                return kdbxmill::fail(invalid_args_text(rule.key, command, missing_key_text(command, rule.key)));
            args.add(rule.key, Arguments::Value{});
            continue;
        }
        auto decoded = decode_value(rule, *value);
        if (!decoded)
            return kdbxmill::fail(invalid_args_text(rule.key, command, decoded.error()));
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

std::optional<std::filesystem::path> Arguments::optional_path(std::string_view key) const
{
    if (!present(key))
        return std::nullopt;
    return path(key);
}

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
    kdbxmill::panic("a command asked for an argument its row does not declare");
}

}  // namespace tarnwick::app
