/*
 * Checks the binary form of a variant dictionary in both directions, the typed lookups on it, and
 * lossy UTF-8 decoding. Good input comes from the writer itself, while broken or unusual input is
 * assembled by dictionary_entry and dictionary_bytes or spelled out in hex. Fixed bytes are
 * compared besides the round trip, because a mistake shared by writer and parser would cancel out
 * there.
 */
#include <gtest/gtest.h>

#include "format/kdbx4/variant_dictionary_codec.hpp"
#include "support/bytes.hpp"
#include "util/endian.hpp"
#include "util/utf8.hpp"

namespace kdbxmill {
namespace {

using testing::bytes_of;
using testing::hex;

// One serialised entry.
std::vector<std::uint8_t> dictionary_entry(std::uint8_t type, std::string_view key, std::vector<std::uint8_t> value)
{
    // The layout is a type byte, then key and value, each behind a little-endian 32-bit length.
    // Nothing checks that the value suits the type, which lets tests build entries of the wrong
    // size.
    std::vector<std::uint8_t> out{type};
    append_le<std::uint32_t>(out, static_cast<std::uint32_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    append_le<std::uint32_t>(out, static_cast<std::uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::vector<std::uint8_t> dictionary_bytes(std::initializer_list<std::vector<std::uint8_t>> entries,
                                           std::vector<std::uint8_t> tail = {0})
{
    // The version 0x0100 in little-endian order. The tail defaults to the single zero that ends a
    // dictionary; tests replace it to damage the end.
    std::vector<std::uint8_t> out{0x00, 0x01};
    for (const auto& e : entries)
        out.insert(out.end(), e.begin(), e.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(VariantDictionary, EveryTypeRoundTrips)
{
    // Includes a 64-bit number too large for 32 bits, text outside ASCII, and an empty key with an
    // empty value, whose two lengths are both zero.
    const VariantDictionary dictionary{
        {"u32", VariantValue::uint32(0xDEADBEEF)},
        {"u64", VariantValue::uint64(0x0123456789ABCDEF)},
        {"yes", VariantValue::boolean(true)},
        {"no", VariantValue::boolean(false)},
        {"i32", VariantValue::int32(-5)},
        {"i64", VariantValue::int64(-6000000000)},
        {"text", VariantValue::string("grüße")},
        {"bytes", VariantValue::bytes({0, 1, 255})},
        {"", VariantValue::bytes({})},
    };
    std::vector<std::uint8_t> out;
    variant_dictionary_write(dictionary, out);
    EXPECT_EQ(variant_dictionary_parse(out).value(), dictionary);

    out.clear();
    variant_dictionary_write({}, out);
    EXPECT_EQ(out, hex("000100"));
}

TEST(VariantDictionary, WrittenLayout)
{
    std::vector<std::uint8_t> out;
    variant_dictionary_write({{"P", VariantValue::uint32(2)}}, out);
    // Field by field: version, type 04, key length 1, the key P as 50, value length 4, the value
    // 2, terminator.
    EXPECT_EQ(out, hex("0001 04 01000000 50 04000000 02000000 00"));
    out.clear();
    variant_dictionary_write({{"B", VariantValue::boolean(true)}}, out);
    EXPECT_EQ(out, hex("0001 08 01000000 42 01000000 01 00"));
}

TEST(VariantDictionary, MalformedForms)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    // An entry takes at least 1 + 4 + 4 = 9 bytes. With ten zeros after the version there is room
    // for one, so the first zero is read as a type and not as the terminator. A value shorter than
    // its type needs gives the end-of-file message, even when the entry's own lengths are
    // consistent.
    const Case cases[] = {
        {"one byte", {0x00}, "Unexpected end of file while parsing VariantDictionary"},
        {"version only", {0x00, 0x01}, "VariantDictionary did not end with null byte, when it should"},
        {"version 0x0101", hex("010100"), "Invalid variant dictionary version: 257"},
        {"non-zero terminator", dictionary_bytes({}, {0x01}),
         "VariantDictionary did not end with null byte, when it should"},
        {"unknown type", dictionary_bytes({dictionary_entry(0x07, "k", {1})}), "Invalid value type: 7"},
        {"terminator then 9 bytes", dictionary_bytes({}, std::vector<std::uint8_t>(10, 0)), "Invalid value type: 0"},
        {"key past the end", dictionary_bytes({}, hex("04 ffffffff 00000000 00")),
         "Unexpected end of file while parsing VariantDictionary"},
        {"value past the end", dictionary_bytes({}, hex("04 01000000 41 ffffff7f 00")),
         "Unexpected end of file while parsing VariantDictionary"},
        {"UInt32 of 3 bytes", dictionary_bytes({dictionary_entry(0x04, "k", {1, 2, 3})}),
         "Unexpected end of file while parsing VariantDictionary"},
        {"Int64 of 7 bytes", dictionary_bytes({dictionary_entry(0x0D, "k", {1, 2, 3, 4, 5, 6, 7})}),
         "Unexpected end of file while parsing VariantDictionary"},
    };
    for (const auto& c : cases) {
        auto parsed = variant_dictionary_parse(c.bytes);
        ASSERT_FALSE(parsed.has_value()) << c.what;
        EXPECT_EQ(parsed.error().message(), c.text) << c.what;
    }
}

TEST(VariantDictionary, LenientForms)
{
    EXPECT_TRUE(variant_dictionary_parse(hex("000100")).value().empty());
    // Bytes after the terminator (fewer than an entry) are ignored.
    EXPECT_TRUE(variant_dictionary_parse(hex("000100 ffffffff")).value().empty());

    // A boolean is false only for a single zero byte, so both the empty value and two zeros read
    // as true. A UInt32 uses its first four bytes and ignores the rest, and the later of two equal
    // keys wins.
    const auto result = variant_dictionary_parse(dictionary_bytes({
        dictionary_entry(0x08, "empty", {}),
        dictionary_entry(0x08, "zero", {0}),
        dictionary_entry(0x08, "two zeros", {0, 0}),
        dictionary_entry(0x04, "long u32", {1, 0, 0, 0, 9, 9}),
        dictionary_entry(0x42, "dup", {1}),
        dictionary_entry(0x42, "dup", {2}),
        dictionary_entry(0x18, "bad\xff", bytes_of("x\xc3(y")),
    }));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const VariantDictionary& parsed = *result;
    EXPECT_EQ(parsed.at("empty"), VariantValue::boolean(true));
    EXPECT_EQ(parsed.at("zero"), VariantValue::boolean(false));
    EXPECT_EQ(parsed.at("two zeros"), VariantValue::boolean(true));
    EXPECT_EQ(parsed.at("long u32"), VariantValue::uint32(1));
    EXPECT_EQ(parsed.at("dup"), VariantValue::bytes({2}));
    // The bytes ef bf bd are U+FFFD, which replaces the ill-formed byte in the key as well as in
    // the value, so the lookup has to use the repaired key.
    EXPECT_EQ(parsed.at("bad\xef\xbf\xbd"), VariantValue::string("x\xef\xbf\xbd(y"));
}

TEST(VariantDictionary, TypedLookups)
{
    const VariantDictionary d{{"P", VariantValue::uint64(2)}, {"S", VariantValue::bytes({1, 2})}};
    EXPECT_EQ(variant_uint64(d, "P").value(), 2u);
    EXPECT_EQ(variant_bytes(d, "S").value().size(), 2u);
    // The value 2 would fit 32 bits, but the stored type has to match exactly; lookups don't
    // convert between widths.
    EXPECT_EQ(variant_uint32(d, "P").error().message(), "Mistyped value: P");
    EXPECT_EQ(variant_uint64(d, "S").error().message(), "Mistyped value: S");
    EXPECT_EQ(variant_bytes(d, "R").error().message(), "Missing key: R");
}

TEST(Utf8Lossy, ReplacesEachIllFormedSubpart)
{
    struct Case {
        const char* bytes;
        const char* text;
    };
    // One replacement covers the longest run of bytes that could still begin a valid character.
    // After ed only 80 to 9f may follow, so ed a0 80 breaks at once and gives three; f4 90 would
    // lie above U+10FFFF and gives four. c0 can never start a character.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"a\x80z", "a\xef\xbf\xbdz"},
        {"\xe2\x82", "\xef\xbf\xbd"},              // a cut sequence is one replacement
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogates: every byte
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_lossy(bytes_of(c.bytes)), c.text) << c.bytes;
}

}  // namespace
}  // namespace kdbxmill
