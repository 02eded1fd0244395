#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "text/unicode/lowercase.hpp"
#include "text/unicode/white_space.hpp"
#include "util/utf8.hpp"

namespace tarnwick::unicode {
namespace {

struct LowerCase {
    std::string_view text;
    std::string_view lowered;
};

// Full mapping, root locale: length changes and context rules apply; no folding, no tailoring.
constexpr LowerCase lower_cases[] = {
    {"", ""},
    {"Hello, WORLD 42!", "hello, world 42!"},
    {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},               // İ gives i + combining dot above
    {"ISTANBUL", "istanbul"},                              // no Turkish dotless ı
    {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final ς
    {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},               // ΣΑ: Σ not final gives σ
    {"\xE1\xBA\x9E", "\xC3\x9F"},                           // ẞ gives ß
    {"\xC3\x9F", "\xC3\x9F"},                               // ß stays (folding would give ss)
    {"\xE2\x84\xA6", "\xCF\x89"},                           // Ω (ohm, 3 bytes) gives ω (2 bytes)
    {"\xC8\xBA", "\xE2\xB1\xA5"},                           // Ⱥ (2 bytes) gives ⱥ (3 bytes)
    {"\xC7\x84", "\xC7\x86"},                               // Ǆ gives ǆ
    {"caf\xC3\x89", "caf\xC3\xA9"},                         // É gives é
};

TEST(Lowercase, FullMappingOfTheRootLocale)
{
    for (const auto& c : lower_cases) {
        EXPECT_EQ(to_lower(c.text), c.lowered) << c.text;
        kdbxmill::SecretBytes out;
        append_lower(c.text, out);
        EXPECT_EQ(out.view(), c.lowered) << c.text;
    }
}

TEST(Lowercase, AppendsAfterWhatTheBufferHoldsAndGrowsWhenTheResultIsLonger)
{
    std::string text;
    std::string expected = "kept|";
    for (int i = 0; i < 100; ++i) {
        text += "\xC8\xBA";
        expected += "\xE2\xB1\xA5";
    }
    kdbxmill::SecretBytes out("kept|");
    append_lower(text, out);
    EXPECT_EQ(out.view(), expected);
    append_lower("|ABC", out);
    EXPECT_EQ(out.view(), expected + "|abc");
}

TEST(Lowercase, BrokenUtf8StaysAsItIs)
{
    EXPECT_EQ(to_lower("A\xFF" "B\xC3"), "a\xFF" "b\xC3");
    EXPECT_EQ(to_lower("\xC3\x89\xFF"), "\xC3\xA9\xFF");
}

struct SplitCase {
    std::string_view text;
    std::vector<std::string_view> words;
};

TEST(WhiteSpace, SplitsAtRunsAndDropsTheEnds)
{
    const SplitCase cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"one", {"one"}},
        {"  foo   bar\tbaz\n", {"foo", "bar", "baz"}},
        {"a\xE3\x80\x80" "b", {"a", "b"}},                    // ideographic space
        {"a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},          // zero-width space is no white space
        {"a\xEF\xBB\xBF" "b", {"a\xEF\xBB\xBF" "b"}},          // nor the byte-order mark
        {"a\xE1\xA0\x8E" "b", {"a\xE1\xA0\x8E" "b"}},          // nor the Mongolian vowel separator
        {"\xFF \xC3", {"\xFF", "\xC3"}},                       // broken bytes belong to words
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_at_white_space(c.text), c.words) << c.text;
}

TEST(WhiteSpace, EveryCodePointOfThePropertySeparates)
{
    const char32_t white_space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                    0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                    0x2029, 0x202F, 0x205F, 0x3000};
    static_assert(std::size(white_space) == 25);
    for (const char32_t c : white_space) {
        std::string text = "x";
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
        text += "y";
        EXPECT_EQ(split_at_white_space(text), (std::vector<std::string_view>{"x", "y"})) << std::hex << static_cast<unsigned>(c);
    }
}

// The library's decoder and White_Space table, the one pair the whole program uses, against ICU.
TEST(Utf8, EveryCodePointEncodesDecodesAndIsWhiteSpaceAsIcuSays)
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        ASSERT_EQ(kdbxmill::is_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
            << std::hex << static_cast<unsigned>(c);
        std::string text;
        kdbxmill::utf8_append(text, c);
        ASSERT_EQ(text.size(), static_cast<std::size_t>(U8_LENGTH(c))) << std::hex << static_cast<unsigned>(c);
        std::size_t at = 0;
        ASSERT_EQ(kdbxmill::utf8_decode(text, at), std::optional<char32_t>(c)) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(at, text.size());
    }
}

TEST(Utf8, BrokenSequencesAreRefusedAndMeasuredAsIcuDoes)
{
    // Every lead byte that is not ASCII with every second byte and the edges of the continuation
    // range after them, cut at every length; a broken part is the maximal ill-formed subpart, as
    // ICU measures it.
    const auto check = [](const std::string& text) {
        for (std::size_t end = 1; end <= text.size(); ++end) {
            const std::string_view part(text.data(), end);
            std::size_t at = 0;
            const auto ours = kdbxmill::utf8_decode(part, at);
            std::int32_t icu_at = 0;
            UChar32 icu = 0;
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(part.data()), icu_at, static_cast<std::int32_t>(part.size()), icu);
            ASSERT_EQ(ours.has_value(), icu >= 0) << ::testing::PrintToString(part);
            if (ours) {
                ASSERT_EQ(*ours, static_cast<char32_t>(icu)) << ::testing::PrintToString(part);
            }
            ASSERT_EQ(at, static_cast<std::size_t>(icu_at)) << ::testing::PrintToString(part);
        }
    };
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned second = 0; second <= 0xFF; ++second)
            for (const unsigned third : {0x7Fu, 0x80u, 0xBFu, 0xC0u})
                ASSERT_NO_FATAL_FAILURE(check({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third), 'z'}));
    for (const unsigned lead : {0xF0u, 0xF1u, 0xF4u, 0xF5u})
        for (const unsigned second : {0x7Fu, 0x80u, 0x8Fu, 0x90u, 0xBFu, 0xC0u})
            for (const unsigned fourth : {0x7Fu, 0x80u, 0xBFu, 0xC0u})
                ASSERT_NO_FATAL_FAILURE(check({static_cast<char>(lead), static_cast<char>(second), '\x80', static_cast<char>(fourth)}));
}

}  // namespace
}  // namespace tarnwick::unicode
