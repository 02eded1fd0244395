#include "format/kdbx4/variant_dictionary_codec.hpp"

#include "util/byte_cursor.hpp"
#include "util/endian.hpp"
#include "util/utf8.hpp"

namespace kdbxmill {

namespace {

using Kind = VariantDictionaryError::Kind;
using Type = VariantValue::Type;
using Cursor = ByteCursor<VariantDictionaryError>;

constexpr std::uint16_t dictionary_version = 0x0100;
// Type, key length and value length: an entry needs at least this much.
constexpr std::size_t smallest_entry = 10;

Result<VariantValue, VariantDictionaryError> decode_value(std::uint8_t type, std::span<const std::uint8_t> value)
{
    const auto eof = fail(VariantDictionaryError::of(Kind::UnexpectedEof));
    switch (static_cast<Type>(type)) {
    case Type::UInt32:
    case Type::Int32:
        if (value.size() < 4)
            return eof;
        if (type == static_cast<std::uint8_t>(Type::UInt32))
            return VariantValue::uint32(load_le<std::uint32_t>(value));
        return VariantValue::int32(load_le<std::int32_t>(value));
    case Type::UInt64:
    case Type::Int64:
        if (value.size() < 8)
            return eof;
        if (type == static_cast<std::uint8_t>(Type::UInt64))
            return VariantValue::uint64(load_le<std::uint64_t>(value));
        return VariantValue::int64(load_le<std::int64_t>(value));
    case Type::Bool:
        // Only a single zero byte is false.
        return VariantValue::boolean(!(value.size() == 1 && value[0] == 0));
    case Type::String:
        return VariantValue::string(utf8_lossy(value));
    case Type::ByteArray:
        return VariantValue::bytes({value.begin(), value.end()});
    }
    return fail(VariantDictionaryError::of(Kind::InvalidValueType, type));
}

Result<void, VariantDictionaryError> read_entry(Cursor& cursor, VariantDictionary& dictionary)
{
    const auto type = TRY(cursor.read<std::uint8_t>());
    const auto key_length = TRY(cursor.read<std::uint32_t>());
    const auto key = TRY(cursor.take(key_length));
    const auto value_length = TRY(cursor.read<std::uint32_t>());
    const auto value = TRY(cursor.take(value_length));
    dictionary.insert_or_assign(utf8_lossy(key), TRY(decode_value(type, value)));
    return {};
}

template <class T>
Result<const T*, VariantDictionaryError> lookup(const VariantDictionary& dictionary, std::string_view key, Type type)
{
    const auto found = dictionary.find(std::string(key));
    if (found == dictionary.end())
        return fail(VariantDictionaryError::about(Kind::MissingKey, std::string(key)));
    const T* value = std::get_if<T>(&found->second.value);
    if (found->second.type != type || value == nullptr)
        return fail(VariantDictionaryError::about(Kind::MistypedValue, std::string(key)));
    return value;
}

void write_value(const VariantValue& value, std::vector<std::uint8_t>& out)
{
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                append_le<std::uint32_t>(out, 1);
                out.push_back(v ? 1 : 0);
            } else if constexpr (std::is_integral_v<T>) {
                append_le<std::uint32_t>(out, sizeof(T));
                append_le<T>(out, v);
            } else {
                append_le<std::uint32_t>(out, static_cast<std::uint32_t>(v.size()));
                out.insert(out.end(), v.begin(), v.end());
            }
        },
        value.value);
}

}  // namespace

Result<VariantDictionary, VariantDictionaryError> variant_dictionary_parse(std::span<const std::uint8_t> bytes)
{
    Cursor cursor(bytes, VariantDictionaryError::of(Kind::UnexpectedEof));
    const auto version = TRY(cursor.read<std::uint16_t>());
    if (version != dictionary_version)
        return fail(VariantDictionaryError::of(Kind::InvalidVersion, version));
    VariantDictionary dictionary;
    while (cursor.remaining() >= smallest_entry)
        TRY(read_entry(cursor, dictionary));
    // Whatever follows the terminator is ignored.
    if (cursor.at_end() || TRY(cursor.read<std::uint8_t>()) != 0)
        return fail(VariantDictionaryError::of(Kind::NotTerminated));
    return dictionary;
}

void variant_dictionary_write(const VariantDictionary& dictionary, std::vector<std::uint8_t>& out)
{
    append_le<std::uint16_t>(out, dictionary_version);
    for (const auto& [key, value] : dictionary) {
        out.push_back(static_cast<std::uint8_t>(value.type));
        append_le<std::uint32_t>(out, static_cast<std::uint32_t>(key.size()));
        out.insert(out.end(), key.begin(), key.end());
        write_value(value, out);
    }
    out.push_back(0);
}

Result<std::uint32_t, VariantDictionaryError> variant_uint32(const VariantDictionary& dictionary, std::string_view key)
{
    return *TRY(lookup<std::uint32_t>(dictionary, key, Type::UInt32));
}

Result<std::uint64_t, VariantDictionaryError> variant_uint64(const VariantDictionary& dictionary, std::string_view key)
{
    return *TRY(lookup<std::uint64_t>(dictionary, key, Type::UInt64));
}

Result<std::span<const std::uint8_t>, VariantDictionaryError> variant_bytes(const VariantDictionary& dictionary,
                                                                            std::string_view key)
{
    const auto* bytes = TRY(lookup<std::vector<std::uint8_t>>(dictionary, key, Type::ByteArray));
    return std::span<const std::uint8_t>(*bytes);
}

}  // namespace kdbxmill
