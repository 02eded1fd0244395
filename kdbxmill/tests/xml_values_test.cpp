/*
 * Pins down the parsers and writers for single XML values: numbers, booleans, UUIDs, colours,
 * timestamps and quoted excerpts. Most tests are tables that pass an input through one parser, and
 * outcome turns either the value or the error message into one string to compare with the expected
 * text. Error messages are therefore checked word for word, and a change of wording fails here.
 * The later tests check the written forms and the cutting of long texts in messages.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "format/xml_db/timestamp.hpp"
#include "format/xml_db/values.hpp"

namespace kdbxmill::xml_db {
namespace {

// A parse outcome as one comparable text: the value, or "error: " and the message.
template <class T, class Show>
std::string outcome(const Result<T, ValueError>& result, Show show)
{
    // The show function runs only on success, which lets one table mix values and faults, even for
    // types that gtest cannot print.
    return result ? show(*result) : "error: " + result.error().message();
}

// This is a template because of the auto parameter, so callers must name the type, as in
// show_number<std::uint64_t>, before passing it as an argument.
std::string show_number(auto n)
{
    return std::to_string(n);
}

struct Case {
    std::string_view text;
    std::string_view expected;
};

TEST(NumberParse, Cases)
{
    // One leading plus and leading zeros are accepted, but a minus is refused even for "-0", and
    // surrounding spaces are not trimmed. The limit is the largest unsigned 64-bit number, and one
    // more overflows. In "99999999999999999999x" the twentieth nine overflows before the x is
    // reached, while in "12x99999999999999999999" the x comes first.
    const Case cases[] = {
        {"0", "0"},
        {"+7", "7"},
        {"007", "7"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "error: error parsing: number too large to fit in target type"},
        {"-1", "error: error parsing: invalid digit found in string"},
        {"-0", "error: error parsing: invalid digit found in string"},
        {"+", "error: error parsing: invalid digit found in string"},
        {"-", "error: error parsing: invalid digit found in string"},
        {"++7", "error: error parsing: invalid digit found in string"},
        {"", "error: error parsing: cannot parse integer from empty string"},
        {" 7", "error: error parsing: invalid digit found in string"},
        {"7 ", "error: error parsing: invalid digit found in string"},
        {"0x10", "error: error parsing: invalid digit found in string"},
        // The first fault from the left decides.
        {"99999999999999999999x", "error: error parsing: number too large to fit in target type"},
        {"12x99999999999999999999", "error: error parsing: invalid digit found in string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(number_parse(c.text), show_number<std::uint64_t>), c.expected) << c.text;
}

TEST(SignedNumberParse, Cases)
{
    // The negative range reaches one further than the positive: 9223372036854775808 is too large,
    // yet the same digits after a minus are valid. A parser that built the positive number first
    // and then negated it would fail on that row. A sign without digits is an invalid digit, not
    // an empty string.
    const Case cases[] = {
        {"-1", "-1"},
        {"+5", "5"},
        {"0", "0"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "error: error parsing: number too large to fit in target type"},
        {"-9223372036854775809", "error: error parsing: number too small to fit in target type"},
        {"--1", "error: error parsing: invalid digit found in string"},
        {"-", "error: error parsing: invalid digit found in string"},
        {"1-", "error: error parsing: invalid digit found in string"},
        {"", "error: error parsing: cannot parse integer from empty string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(signed_number_parse(c.text), show_number<std::int64_t>), c.expected)
            << c.text;
}

// "absent" is a successful reading that carries no value, which keeps it distinct from an error.
std::string show_bool(std::optional<bool> value)
{
    return value ? (*value ? "true" : "false") : "absent";
}

TEST(BoolParse, BothForms)
{
    struct BoolCase {
        std::string_view text;
        std::string_view optional_form;
        std::string_view required_form;
    };
    // The two forms differ only on null, which is absent in the optional form and a fault in the
    // required one. Words match in any letter case, but nothing is trimmed, so " True" is refused
    // and its message has two spaces in a row.
    const BoolCase cases[] = {
        {"true", "true", "true"},
        {"True", "true", "true"},
        {"TRUE", "true", "true"},
        {"tRuE", "true", "true"},
        {"1", "true", "true"},
        {"false", "false", "false"},
        {"False", "false", "false"},
        {"FALSE", "false", "false"},
        {"0", "false", "false"},
        {"null", "absent", "error: Invalid boolean string: null"},
        {"NULL", "absent", "error: Invalid boolean string: NULL"},
        {"yes", "error: Invalid boolean string: yes", "error: Invalid boolean string: yes"},
        {"on", "error: Invalid boolean string: on", "error: Invalid boolean string: on"},
        {"2", "error: Invalid boolean string: 2", "error: Invalid boolean string: 2"},
        {" True", "error: Invalid boolean string:  True", "error: Invalid boolean string:  True"},
        {"", "error: Invalid boolean string: ", "error: Invalid boolean string: "},
        // KELVIN SIGN lower-cases to "k", which completes no accepted word; the text is shown
        // as written.
        {"\u212Aey", "error: Invalid boolean string: \u212Aey", "error: Invalid boolean string: \u212Aey"},
    };
    for (const BoolCase& c : cases) {
        EXPECT_EQ(outcome(bool_parse(c.text, BoolForm::Optional), show_bool), c.optional_form) << c.text;
        EXPECT_EQ(outcome(bool_parse(c.text, BoolForm::Required), show_bool), c.required_form) << c.text;
    }
}

TEST(UuidParse, Cases)
{
    const auto show = [](const Uuid& id) { return id.to_string(); };
    // Sixteen bytes take 22 base64 characters and two padding signs. The last of the 22 supplies
    // only two bits (21 times 6 is 126 of 128), so its other bits must be zero, which is why a
    // final B is refused at offset 21. The sixteen-character row is valid base64 but yields only
    // 12 bytes. Symbols are reported by character code, so 32 is a space and 10 a line feed.
    const Case cases[] = {
        {"AAAAAAAAAAAAAAAAAAAAAA==", "00000000-0000-0000-0000-000000000000"},
        {"ABEiM0RVZneImaq7zN3u/w==", "00112233-4455-6677-8899-aabbccddeeff"},
        {"AAAAAAAAAAAAAAAA", "error: invalid length: expected 16 bytes, found 12"},
        {"", "error: invalid length: expected 16 bytes, found 0"},
        {"AAAAAAAAAAAAAAAAAAAAAA", "error: Invalid padding"},
        {"AAAAAAAAAAAAAAAAAAAAAA=", "error: Invalid padding"},
        {"AAAA AAAAAAAAAAAAAAAAAA==", "error: Invalid symbol 32, offset 4."},
        {"AAAAAAAAAAAAAAAAAAAAAA==\n", "error: Invalid symbol 10, offset 24."},
        {"AAAAAAAAAAAAAAAAAAAAAB==", "error: Invalid last symbol 66, offset 21."},
        {"AAAAA", "error: Invalid input length: 5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(uuid_parse(c.text), show), c.expected) << c.text;
}

TEST(ColorParse, Cases)
{
    const auto show = [](const Color& c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    };
    // A colour needs exactly seven characters starting with #. The odd accepted rows agree with
    // dropping every leading # and reading the rest as one hexadecimal number with an optional
    // plus: "##+1234" leaves 1234, which splits into 00, 12 and 34, or 0, 18 and 52. " #ff000" has
    // the right length but starts with a space.
    const Case cases[] = {
        {"#ff0000", "255,0,0"},
        {"#FF0000", "255,0,0"},
        {"#00FF00", "0,255,0"},
        {"#a0b1c2", "160,177,194"},
        {"##12345", "1,35,69"},
        {"#+12345", "1,35,69"},
        {"##+1234", "0,18,52"},
        {"#FF000", "error: Cannot parse color: '#FF000'"},
        {"#abc", "error: Cannot parse color: '#abc'"},
        {"red", "error: Cannot parse color: 'red'"},
        {"green", "error: Cannot parse color: 'green'"},
        {"#######", "error: Cannot parse color: '#######'"},
        {"######+", "error: Cannot parse color: '######+'"},
        {"#-12345", "error: Cannot parse color: '#-12345'"},
        {"#GG0000", "error: Cannot parse color: '#GG0000'"},
        {" #ff000", "error: Cannot parse color: ' #ff000'"},
        {"#ff0000 ", "error: Cannot parse color: '#ff0000 '"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(color_parse(c.text), show), c.expected) << c.text;
}

// The form is part of the text because two spellings of one instant would otherwise look the same.
std::string show_time(const XmlTimestamp& t)
{
    return t.instant.to_display() + (t.form == TimestampForm::Text ? " text" : " kdbx4");
}

TEST(TimestampParse, BothForms)
{
    // Text that is not exactly a valid date and time ending in Z is judged as base64, so its error
    // is a base64 one. The hyphen is outside that alphabet, hence symbol 45 at offset 4, and
    // February 30 ends the same way despite its correct shape. The last two rows decode to proper
    // 64-bit counts of seconds that lie beyond the dates a timestamp can hold.
    const Case cases[] = {
        {"AAAAAAAAAAA=", "0001-01-01 00:00:00 kdbx4"},
        {"APeRdw4AAAA=", "1970-01-01 00:00:00 kdbx4"},
        {"gPcj3Q4AAAA=", "2024-01-01 00:00:00 kdbx4"},
        {"//////////8=", "0000-12-31 23:59:59 kdbx4"},
        {"2024-01-01T00:00:00Z", "2024-01-01 00:00:00 text"},
        {"2020-01-02T03:04:05Z", "2020-01-02 03:04:05 text"},
        {"0000-01-01T00:00:00Z", "0000-01-01 00:00:00 text"},
        {"9999-12-31T23:59:59Z", "9999-12-31 23:59:59 text"},
        // Only the first 8 bytes count.
        {"gPcj3Q4AAAAAAAAA", "2024-01-01 00:00:00 kdbx4"},
        {"gPcj3Q4AAAA", "error: Invalid padding"},
        {"2020-01-02T03:04:05.123Z", "error: Invalid symbol 45, offset 4."},
        {"2020-01-02T03:04:05+01:00", "error: Invalid symbol 45, offset 4."},
        {"2020-01-02 03:04:05Z", "error: Invalid symbol 45, offset 4."},
        {"2020-01-02T03:04:05", "error: Invalid symbol 45, offset 4."},
        {"2020-02-30T03:04:05Z", "error: Invalid symbol 45, offset 4."},
        {" 2020-01-02T03:04:05Z", "error: Invalid symbol 32, offset 0."},
        {"AAAAAA==", "error: invalid timestamp: expected at least 8 bytes, found 4"},
        {"", "error: invalid timestamp: expected at least 8 bytes, found 0"},
        {"/////////38=",
         "error: invalid timestamp: 9223372036854775807 seconds since 0001-01-01T00:00:00 is out of range"},
        {"AAAAAAAAAIA=",
         "error: invalid timestamp: -9223372036854775808 seconds since 0001-01-01T00:00:00 is out of range"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(timestamp_parse(c.text), show_time), c.expected) << c.text;
}

TEST(TimestampParse, FormsAgreeOnTheInstant)
{
    const auto text = timestamp_parse("2020-01-02T03:04:05Z");
    const auto kdbx4 = timestamp_parse("pVSf1Q4AAAA=");
    ASSERT_TRUE(text && kdbx4);
    // Only the instant is shared; the form records which spelling was read, so it has to differ.
    EXPECT_EQ(text->instant, kdbx4->instant);
    EXPECT_NE(text->form, kdbx4->form);
}

TEST(TimestampWrite, KdbxFourForm)
{
    // Here the first column is a timestamp in text form and the second is what the writer makes of
    // it.
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", "AAAAAAAAAAA="},
        {"1970-01-01T00:00:00Z", "APeRdw4AAAA="},
        {"2024-01-01T00:00:00Z", "gPcj3Q4AAAA="},
        {"0000-12-31T23:59:59Z", "//////////8="},
    };
    for (const Case& c : cases) {
        const auto read = timestamp_parse(c.text);
        // The value is dereferenced next, so a failed parse ends the whole test, not just this
        // row.
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(timestamp_write(read->instant), c.expected) << c.text;
    }
    // Eight bytes always take 12 base64 characters, so even the earliest timestamp has the usual
    // length.
    EXPECT_EQ(timestamp_write(Timestamp::min()).size(), 12u);
    // The written form counts whole seconds, so the maximum is reduced to them first; a fraction
    // would be lost on the way and the comparison would fail.
    const auto back = timestamp_parse(timestamp_write(Timestamp::max().whole_seconds()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->instant, Timestamp::max().whole_seconds());
}

TEST(IsBlank, UnicodeWhiteSpace)
{
    // Blank means empty or made up only of Unicode White_Space characters, including those that
    // take several bytes in UTF-8. A lone 0xFF byte is not valid UTF-8 and counts as content.
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {" ", true},
        {"\t\r\n\v\f", true},
        {"\u00A0", true},
        {"\u0085", true},
        {"\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000", true},
        {"\u200B", false},  // zero width space is no White_Space
        {"\u180E", false},
        {"a", false},
        {" a ", false},
        {"\xff", false},
    };
    for (const auto& [text, blank] : cases)
        EXPECT_EQ(is_blank(text), blank) << text;
}

TEST(ReferenceNumberParse, Cases)
{
    // Unlike number_parse, this one ignores spaces, tabs and line breaks around the number. The
    // no-break space is not trimmed, although is_blank accepts it. Overflow, a minus and empty
    // text share a single message, which quotes the text as it stood before trimming.
    const Case cases[] = {
        {"0", "0"},
        {"7", "7"},
        {" +7\t", "7"},
        {"\n7\r", "7"},
        {"18446744073709551615", "18446744073709551615"},
        {"-1", "error: invalid type: string \"-1\", expected usize"},
        {"", "error: invalid type: string \"\", expected usize"},
        {" ", "error: invalid type: string \" \", expected usize"},
        {"+", "error: invalid type: string \"+\", expected usize"},
        {"7a", "error: invalid type: string \"7a\", expected usize"},
        {"1 2", "error: invalid type: string \"1 2\", expected usize"},
        {"\u00A07", "error: invalid type: string \"\u00A07\", expected usize"},
        {"18446744073709551616", "error: invalid type: string \"18446744073709551616\", expected usize"},
        {" 7\n", "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(reference_number_parse(c.text), show_number<std::uint64_t>), c.expected)
            << c.text;
}

TEST(WrittenForms, Values)
{
    EXPECT_EQ(bool_text(true), "True");
    EXPECT_EQ(bool_text(false), "False");
    EXPECT_EQ(tristate_text(std::nullopt), "null");
    EXPECT_EQ(tristate_text(true), "True");
    // Each channel is padded to two upper-case digits: 10 becomes 0A, not A.
    EXPECT_EQ(color_text(Color{255, 0, 16}), "#FF0010");
    EXPECT_EQ(color_text(Color{10, 11, 12}), "#0A0B0C");
    EXPECT_EQ(uuid_text(Uuid{}), std::string(22, 'A') + "==");
    // Quotes, backslashes, line feeds and tabs get short escapes, and another control character is
    // shown by its code in braces.
    EXPECT_EQ(quoted("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u{1}\"");
}

// Messages quote at most 100 bytes of document text, never splitting a character.
TEST(Excerpt, LongTextsAreCut)
{
    const std::string hundred(100, 'a');
    const std::string e_acute = "\u00E9";
    std::string accents;
    // Sixty two-byte characters make 120 bytes. Behind a single "a", 49 of them end at byte 99,
    // and the next would occupy bytes 100 and 101, so the cut has to fall at 99.
    for (int i = 0; i < 60; ++i)
        accents += e_acute;
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {hundred, hundred},
        {hundred + "b", hundred + "\u2026"},
        {std::string(1 << 16, 'c'), std::string(100, 'c') + "\u2026"},
        {"a" + accents, "a" + accents.substr(0, 98) + "\u2026"},  // 99 bytes: the next would split one
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(excerpt(text), expected);
        // A cut text must survive a second cut unchanged. With its three-byte ellipsis it is 103
        // bytes long, over the limit again, so the cut has to land in the same place and leave one
        // ellipsis.
        EXPECT_EQ(excerpt(excerpt(text)), expected);
    }
    // The limit applies before escaping: 100 of the 300 quotes are kept and grow to 200
    // characters, with the ellipsis inside the closing quote. The name is qualified because a
    // std::string argument would also bring in std::quoted wherever <iomanip> is included.
    EXPECT_EQ(xml_db::quoted(std::string(300, '"')), "\"" + [] {
        std::string escaped;
        for (int i = 0; i < 100; ++i)
            escaped += "\\\"";
        return escaped;
    }() + "\u2026\"");
    // The error message applies the same limit to the text it quotes, so a huge value in a
    // document cannot swell the message.
    EXPECT_EQ(ValueError::of_text(ValueError::Kind::InvalidBoolean, std::string(5000, 'y')).message(),
              "Invalid boolean string: " + std::string(100, 'y') + "\u2026");
}

}  // namespace
}  // namespace kdbxmill::xml_db
