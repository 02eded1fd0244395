#pragma once
// Reading TOML values into records and writing records as TOML, driven by one table of fields
// per record type. A record type R names its fields by a function found by argument-dependent
// lookup beside it:
//
//   const toml::Record<Settings>& toml_record(std::type_identity<Settings>);
//
// and an enumeration E its names by `const toml::EnumNames<E>& toml_enum(std::type_identity<E>)`.
// Unknown keys are ignored; faults read "missing field `path`", "invalid type: floating point
// `2.5`, expected u64", "invalid value: integer `-1`, expected u64", "unknown variant `Title`,
// expected one of `title`, `created`, `modified`", each at the place of the fault.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/toml/reader.hpp"
#include "text/toml/value.hpp"

// g++ 12 reports the variant inside a Value moved through std::expected as maybe uninitialized,
// a known false positive of its optimiser, wherever these templates are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tarnwick::toml {

template <class T>
using Written = kdbxmill::Result<T, WriteError>;

// What a missing key means: the field keeps the value of a default-made record, or the record
// cannot be read.
enum class Presence { Defaulted, Required };

template <class R>
struct Field {
    std::string_view key;
    Presence presence;
    Read<void> (*read)(const Document&, const Value&, R&);
    Written<void> (*write)(const R&, Table&, std::string_view key);
};

template <class R>
struct Record {
    std::string_view name;  // shown as "struct {name}"
    std::span<const Field<R>> fields;
};

template <class E>
struct EnumNames {
    std::string_view name;  // shown as "enum {name}"
    std::span<const std::pair<E, std::string_view>> names;
};

// The texts of faults, for the codecs below.
std::string found_text(const Value& value);  // "integer `-1`", "string \"x\"", "sequence", ...
Error invalid_type(const Document& doc, const Value& value, std::string_view expected);
Error invalid_value(const Document& doc, const Value& value, std::string_view expected);
Error missing_field(const Document& doc, const Table& table, std::string_view key);
Error unknown_variant(const Document& doc, const Value& value, std::span<const std::string_view> names);
Written<std::string> path_text(const std::filesystem::path& path);

template <class T>
struct Codec;

template <class T>
concept RecordType = requires { toml_record(std::type_identity<T>{}); };
template <class T>
concept EnumType = requires { toml_enum(std::type_identity<T>{}); };

template <class R>
Read<R> read_fields(const Document& doc, const Table& table, const Record<R>& record)
{
    R out{};
    for (const Field<R>& field : record.fields) {
        const Value* value = table.find(field.key);
        if (value == nullptr) {
            if (field.presence == Presence::Required)
                return kdbxmill::fail(missing_field(doc, table, field.key));
            continue;
        }
        TRY(field.read(doc, *value, out));
    }
    return out;
}

template <class R>
Written<Table> write_fields(const R& value, const Record<R>& record)
{
    Table table;
    for (const Field<R>& field : record.fields)
        TRY(field.write(value, table, field.key));
    return table;
}

// A whole document read as a record, and a record as the table of a whole document.
template <RecordType R>
Read<R> decode(const Document& doc)
{
    return read_fields(doc, doc.root, toml_record(std::type_identity<R>{}));
}

template <RecordType R>
Written<Table> encode(const R& value)
{
    return write_fields(value, toml_record(std::type_identity<R>{}));
}

template <RecordType R>
struct Codec<R> {
    static Read<R> read(const Document& doc, const Value& value)
    {
        const Record<R>& record = toml_record(std::type_identity<R>{});
        const Table* table = value.get<Table>();
        if (table == nullptr)
            return kdbxmill::fail(invalid_type(doc, value, std::string("struct ") + std::string(record.name)));
        return read_fields(doc, *table, record);
    }
    static Written<Value> write(const R& value) { return Value(TRY(encode(value))); }
};

template <EnumType E>
struct Codec<E> {
    static Read<E> read(const Document& doc, const Value& value)
    {
        const EnumNames<E>& names = toml_enum(std::type_identity<E>{});
        const std::string* text = value.get<std::string>();
        if (text == nullptr)
            return kdbxmill::fail(invalid_type(doc, value, std::string("enum ") + std::string(names.name)));
        std::vector<std::string_view> known;
        for (const auto& [variant, name] : names.names) {
            if (name == *text)
                return variant;
            known.push_back(name);
        }
        return kdbxmill::fail(unknown_variant(doc, value, known));
    }
    static Written<Value> write(const E& value)
    {
        for (const auto& [variant, name] : toml_enum(std::type_identity<E>{}).names)
            if (variant == value)
                return Value(std::string(name));
        return kdbxmill::fail(WriteError{"a value outside its enumeration"});
    }
};

template <class T>
    requires std::same_as<T, std::uint64_t> || std::same_as<T, std::uint32_t>
struct Codec<T> {
    static constexpr std::string_view expected = sizeof(T) == 8 ? "u64" : "u32";
    static Read<T> read(const Document& doc, const Value& value)
    {
        const Integer* number = value.get<Integer>();
        if (number == nullptr)
            return kdbxmill::fail(invalid_type(doc, value, expected));
        const auto unsigned_ = number->as_unsigned();
        if (!unsigned_ || *unsigned_ > std::numeric_limits<T>::max())
            return kdbxmill::fail(invalid_value(doc, value, expected));
        return static_cast<T>(*unsigned_);
    }
    static Written<Value> write(const T& value) { return Value(Integer::from_unsigned(value)); }
};

template <>
struct Codec<bool> {
    static Read<bool> read(const Document& doc, const Value& value)
    {
        if (const bool* flag = value.get<bool>())
            return *flag;
        return kdbxmill::fail(invalid_type(doc, value, "a boolean"));
    }
    static Written<Value> write(const bool& value) { return Value(value); }
};

template <>
struct Codec<std::string> {
    static Read<std::string> read(const Document& doc, const Value& value)
    {
        if (const std::string* text = value.get<std::string>())
            return *text;
        return kdbxmill::fail(invalid_type(doc, value, "a string"));
    }
    static Written<Value> write(const std::string& value) { return Value(value); }
};

template <>
struct Codec<std::filesystem::path> {
    static Read<std::filesystem::path> read(const Document& doc, const Value& value)
    {
        if (const std::string* text = value.get<std::string>())
            return std::filesystem::path(*text);
        return kdbxmill::fail(invalid_type(doc, value, "a path string"));
    }
    static Written<Value> write(const std::filesystem::path& value)
    {
        return Value(TRY(path_text(value)));
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static Read<std::optional<T>> read(const Document& doc, const Value& value)
    {
        return std::optional<T>(TRY(Codec<T>::read(doc, value)));
    }
    // Written by the field, which leaves out the key of an absent value.
    using Inner = T;
};

template <class T>
struct Codec<std::vector<T>> {
    static Read<std::vector<T>> read(const Document& doc, const Value& value)
    {
        const Array* array = value.get<Array>();
        if (array == nullptr)
            return kdbxmill::fail(invalid_type(doc, value, "a sequence"));
        std::vector<T> out;
        out.reserve(array->items.size());
        for (const Value& item : array->items)
            out.push_back(TRY(Codec<T>::read(doc, item)));
        return out;
    }
    static Written<Value> write(const std::vector<T>& value)
    {
        Array array;
        for (const T& item : value)
            array.items.push_back(TRY(Codec<T>::write(item)));
        return Value(std::move(array));
    }
};

namespace detail {
template <auto Member>
struct MemberOf;
template <class R, class T, T R::*M>
struct MemberOf<M> {
    using Record = R;
    using Type = T;
};
}  // namespace detail

// The field of a record under its key: field<&Settings::lock_after_secs>("lock_after_secs").
template <auto Member>
constexpr Field<typename detail::MemberOf<Member>::Record> field(std::string_view key,
                                                                 Presence presence = Presence::Defaulted)
{
    using R = typename detail::MemberOf<Member>::Record;
    using T = typename detail::MemberOf<Member>::Type;
    return Field<R>{
        key, presence,
        [](const Document& doc, const Value& value, R& record) -> Read<void> {
            record.*Member = TRY(Codec<T>::read(doc, value));
            return {};
        },
        [](const R& record, Table& table, std::string_view name) -> Written<void> {
            const T& member = record.*Member;
            if constexpr (requires { typename Codec<T>::Inner; }) {
                // An absent value has no key at all.
                if (member)
                    table.insert(std::string(name), TRY(Codec<typename Codec<T>::Inner>::write(*member)));
            } else {
                table.insert(std::string(name), TRY(Codec<T>::write(member)));
            }
            return {};
        }};
}

}  // namespace tarnwick::toml

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
