/*
 * Converts a dictionary of typed values to and from bytes: a two-byte version, a run of entries,
 * then a zero byte. Parsing moves one cursor through the input, reads entry after entry and
 * decodes each value by its type byte; the first failure ends it and no partial dictionary is
 * returned. Writing produces the same layout from the type tag and the variant held in each value.
 * The typed getters share one lookup, which hands back a pointer into the dictionary.
 */
#include "format/kdbx4/variant_dictionary_codec.hpp"

#include "util/byte_cursor.hpp"
#include "util/endian.hpp"
#include "util/utf8.hpp"

namespace kdbxmill {

namespace {

using DictionaryKind = VariantDictionaryError::Kind;
using VariantType = VariantValue::Type;
using DictionaryCursor = ByteCursor<VariantDictionaryError>;

constexpr std::uint16_t dictionary_version = 0x0100;
// Type, key length and value length: an entry needs at least this much.
constexpr std::size_t smallest_entry = 10;

// The size checks set only a lower bound: a UInt32 value of 3 bytes fails, while one of 6 bytes
// passes.
Result<VariantValue, VariantDictionaryError> decode_value(std::uint8_t type, std::span<const std::uint8_t> value)
{
    const auto eof = fail(VariantDictionaryError::of(DictionaryKind::UnexpectedEof));
    switch (static_cast<VariantType>(type)) {
    case VariantType::UInt32:
    case VariantType::Int32:
        if (value.size() < 4)
            return eof;
        if (type == static_cast<std::uint8_t>(VariantType::UInt32))
            return VariantValue::uint32(load_le<std::uint32_t>(value));
        return VariantValue::int32(load_le<std::int32_t>(value));
    case VariantType::UInt64:
    case VariantType::Int64:
        if (value.size() < 8)
            return eof;
        if (type == static_cast<std::uint8_t>(VariantType::UInt64))
            return VariantValue::uint64(load_le<std::uint64_t>(value));
        return VariantValue::int64(load_le<std::int64_t>(value));
    // An empty value and a value of two zero bytes both decode to true.
    case VariantType::Bool:
        // Only a single zero byte is false.
        return VariantValue::boolean(!(value.size() == 1 && value[0] == 0));
    case VariantType::String:
        return VariantValue::string(utf8_lossy(value));
    case VariantType::ByteArray:
        return VariantValue::bytes({value.begin(), value.end()});
    }
    // The switch has no default, so a type byte that matches no case arrives here and is carried
    // in the error.
    return fail(VariantDictionaryError::of(DictionaryKind::InvalidValueType, type));
}

// The order of reads is the format itself, as each length tells how far the following take goes.
// The value is decoded before the insertion, so a bad one adds nothing, and a repeated key
// replaces the earlier value.
Result<void, VariantDictionaryError> read_entry(DictionaryCursor& cursor, VariantDictionary& dictionary)
{
    const auto type = TRY(cursor.read<std::uint8_t>());
    const auto key_length = TRY(cursor.read<std::uint32_t>());
    const auto key = TRY(cursor.take(key_length));
    const auto value_length = TRY(cursor.read<std::uint32_t>());
    const auto value = TRY(cursor.take(value_length));
    dictionary.insert_or_assign(utf8_lossy(key), TRY(decode_value(type, value)));
    return {};
}

// The returned pointer refers to the dictionary's own storage, so it must not outlive the entry.
template <class T>
Result<const T*, VariantDictionaryError> lookup(const VariantDictionary& dictionary, std::string_view key,
                                                VariantType type)
{
    const auto found = dictionary.find(std::string(key));
    if (found == dictionary.end())
        return fail(VariantDictionaryError::about(DictionaryKind::MissingKey, std::string(key)));
    const T* value = std::get_if<T>(&found->second.value);
    // The stored tag and the variant's alternative must both agree with the request.
    if (found->second.type != type || value == nullptr)
        return fail(VariantDictionaryError::about(DictionaryKind::MistypedValue, std::string(key)));
    return value;
}

void write_value(const VariantValue& value, std::vector<std::uint8_t>& out)
{
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // bool is itself an integral type, so it has to be tested before the integral branch.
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
    DictionaryCursor cursor(bytes, VariantDictionaryError::of(DictionaryKind::UnexpectedEof));
    const auto version = TRY(cursor.read<std::uint16_t>());
    if (version != dictionary_version)
        return fail(VariantDictionaryError::of(DictionaryKind::InvalidVersion, version));
    VariantDictionary dictionary;
    // An entry with empty key and value takes 1 + 4 + 4 = 9 bytes, and the terminator makes 10.
    // With fewer bytes left, the next one must be the zero, so nine bytes starting with a nonzero
    // type give NotTerminated, not UnexpectedEof.
    while (cursor.remaining() >= smallest_entry)
        TRY(read_entry(cursor, dictionary));
    // Whatever follows the terminator is ignored.
    if (cursor.at_end() || TRY(cursor.read<std::uint8_t>()) != 0)
        return fail(VariantDictionaryError::of(DictionaryKind::NotTerminated));
    return dictionary;
}

// Appends to out without clearing it. An empty dictionary yields three bytes; a UInt32 under a
// one-byte key adds 1 + 4 + 1 + 4 + 4 = 14 more.
void variant_dictionary_write(const VariantDictionary& dictionary, std::vector<std::uint8_t>& out)
{
    append_le<std::uint16_t>(out, dictionary_version);
    for (const auto& [key, value] : dictionary) {
        // The tag written here and the payload chosen by write_value must describe the same type,
        // or parsing will misread the entry.
        out.push_back(static_cast<std::uint8_t>(value.type));
        append_le<std::uint32_t>(out, static_cast<std::uint32_t>(key.size()));
        out.insert(out.end(), key.begin(), key.end());
        write_value(value, out);
    }
    out.push_back(0);
}

Result<std::uint32_t, VariantDictionaryError> variant_uint32(const VariantDictionary& dictionary, std::string_view key)
{
    return *TRY(lookup<std::uint32_t>(dictionary, key, VariantType::UInt32));
}

Result<std::uint64_t, VariantDictionaryError> variant_uint64(const VariantDictionary& dictionary, std::string_view key)
{
    return *TRY(lookup<std::uint64_t>(dictionary, key, VariantType::UInt64));
}

// The span views the bytes inside the dictionary and is valid only while that entry stays
// unchanged.
Result<std::span<const std::uint8_t>, VariantDictionaryError> variant_bytes(const VariantDictionary& dictionary,
                                                                            std::string_view key)
{
    const auto* bytes = TRY(lookup<std::vector<std::uint8_t>>(dictionary, key, VariantType::ByteArray));
    return std::span<const std::uint8_t>(*bytes);
}

}  // namespace kdbxmill
