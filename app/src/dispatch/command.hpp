#pragma once
// A command as the table describes it: its exact name, its arguments in declaration order with
// their kinds, how it runs, whether its body stamps the idle clock, and its body. Adding a
// command is one row of the commands' table (commands/command_table.cpp) and its body.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/decode.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

class AppHandle;
struct AppState;

enum class RunKind {
    Blocking,  // a task that hands the body to the blocking pool
    Task,      // the work done in the task itself
    Handler,   // answered inside the dispatcher call, on the main thread
};

enum class ArgKind { Text, SecretText, Path, OptionalText, OptionalSecretText, OptionalPath, Flag, Count, OptionalCount, Record };

// A decoded record argument, typed by its decoder.
struct Record {
    virtual ~Record() = default;
};
template <class T>
struct RecordOf final : Record {
    explicit RecordOf(T v) : value(std::move(v)) {}
    T value;
};
using RecordDecoder = Decoded<std::unique_ptr<Record>> (*)(const JsonValue&);

struct ArgumentRule {
    std::string_view key;
    ArgKind kind = ArgKind::Text;
    RecordDecoder decode = nullptr;  // Record only
    bool record_allows_null = false;  // Record only: null or absent gives none

    bool required() const;
};

// The argument rows.
constexpr ArgumentRule text_arg(std::string_view key) { return {key, ArgKind::Text}; }
constexpr ArgumentRule secret_arg(std::string_view key) { return {key, ArgKind::SecretText}; }
constexpr ArgumentRule path_arg(std::string_view key) { return {key, ArgKind::Path}; }
constexpr ArgumentRule optional_text_arg(std::string_view key) { return {key, ArgKind::OptionalText}; }
constexpr ArgumentRule optional_secret_arg(std::string_view key) { return {key, ArgKind::OptionalSecretText}; }
constexpr ArgumentRule optional_path_arg(std::string_view key) { return {key, ArgKind::OptionalPath}; }
constexpr ArgumentRule flag_arg(std::string_view key) { return {key, ArgKind::Flag}; }
constexpr ArgumentRule count_arg(std::string_view key) { return {key, ArgKind::Count}; }
constexpr ArgumentRule optional_count_arg(std::string_view key) { return {key, ArgKind::OptionalCount}; }
// A record decoded by `decode` (a function Decoded<T>(const JsonValue&)).
template <class T, Decoded<T> (*decode)(const JsonValue&)>
constexpr ArgumentRule record_arg(std::string_view key, bool allows_null = false)
{
    return {key, ArgKind::Record,
            [](const JsonValue& value) -> Decoded<std::unique_ptr<Record>> {
                return std::unique_ptr<Record>(std::make_unique<RecordOf<T>>(TRY(decode(value))));
            },
            allows_null};
}

// The decoded arguments, by key.
class Arguments {
public:
    using Value = std::variant<std::monostate, std::string, kdbxmill::SecretText, std::filesystem::path, bool,
                               std::uint64_t, std::unique_ptr<Record>>;

    void add(std::string_view key, Value value) { values_.emplace_back(key, std::move(value)); }

    const std::string& text(std::string_view key) const { return get<std::string>(key); }
    kdbxmill::SecretText& secret(std::string_view key) { return get<kdbxmill::SecretText>(key); }
    const std::filesystem::path& path(std::string_view key) const { return get<std::filesystem::path>(key); }
    bool flag(std::string_view key) const { return get<bool>(key); }
    std::uint64_t count(std::string_view key) const { return get<std::uint64_t>(key); }
    bool present(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    std::optional<std::filesystem::path> optional_path(std::string_view key) const;
    std::optional<std::uint64_t> optional_count(std::string_view key) const;
    // Moved out: the secret stays wiped-on-release in the slot left behind.
    std::optional<kdbxmill::SecretText> take_optional_secret(std::string_view key);
    template <class T>
    T& record(std::string_view key)
    {
        return static_cast<RecordOf<T>&>(*get<std::unique_ptr<Record>>(key)).value;
    }
    template <class T>
    T* optional_record(std::string_view key)
    {
        if (!present(key))
            return nullptr;
        return &record<T>(key);
    }

private:
    const Value& find(std::string_view key) const;
    template <class T>
    const T& get(std::string_view key) const
    {
        return std::get<T>(find(key));
    }
    template <class T>
    T& get(std::string_view key)
    {
        return std::get<T>(const_cast<Value&>(find(key)));
    }

    std::vector<std::pair<std::string_view, Value>> values_;
};

// The value a body answers: JSON text, or one error text.
using CommandResult = kdbxmill::Result<kdbxmill::SecretBytes, std::string>;

// What a body is given.
struct CommandContext {
    AppHandle& app;
    std::string_view command;
    Arguments args;
    std::optional<std::string> window_label;

    // The calling window's label, or "current webview is not a WebviewWindow".
    kdbxmill::Result<std::string, std::string> calling_window() const;
    // The shared state; before its registration the program ends.
    AppState& state() const;
    // For handler commands, which get the state as the shell's state argument: a missing one
    // refuses the call with the shell's text.
    kdbxmill::Result<AppState*, std::string> handler_state() const;
};

using CommandBody = CommandResult (*)(CommandContext&);

struct CommandRow {
    std::string_view name;
    RunKind run = RunKind::Blocking;
    bool touch = false;  // Blocking only: the body stamps last activity first
    std::vector<ArgumentRule> args;
    CommandBody body = nullptr;
};

}  // namespace tarnwick::app
