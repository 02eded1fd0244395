/*
 * Checks two ways of writing text in quotes: quoted_text pads control codes to two digits, escapes
 * C1 controls and puts U+FFFD for broken UTF-8, while quoted_bytes uses the shortest code, keeps
 * C1 controls and writes each broken byte as \x and two digits.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/quoted_text.hpp"

namespace tarnwick::text {
namespace {

TEST(QuotedText, BothFormsEscapeTheSameNamedCharactersAndDifferElsewhere)
{
    // The NUL needs an explicit length, as a view built from a plain literal stops at it.
    const struct {
        std::string_view input;
        std::string_view text;
        std::string_view bytes;
    } cases[] = {
        {"plain", "\"plain\"", "\"plain\""},
        {"", "\"\"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
        {"\n\r\t", "\"\\n\\r\\t\"", "\"\\n\\r\\t\""},
        {std::string_view("\0", 1), "\"\\0\"", "\"\\0\""},
        {"\x01\x1b\x7f", "\"\\u{01}\\u{1b}\\u{7f}\"", "\"\\u{1}\\u{1b}\\u{7f}\""},
        {"\xc2\x85", "\"\\u{85}\"", "\"\xc2\x85\""},                      // a C1 control
        {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\"", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
        {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\"", "\"a\\xffb\""},               // not UTF-8
        {"\xE2\x82", "\"\xEF\xBF\xBD\"", "\"\\xe2\\x82\""},                // cut short: one part
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_text(c.input), c.text) << c.input;
        EXPECT_EQ(quoted_bytes(c.input), c.bytes) << c.input;
    }
}

}  // namespace
}  // namespace tarnwick::text
