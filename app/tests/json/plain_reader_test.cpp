// The one-pass reader against the library's: for every text it takes, the same value; for every
// fault it meets, and every fault the whole-text check finds, the library's own description.
#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "json/json_reader.hpp"
#include "json/plain_reader.hpp"

namespace tarnwick::app {
namespace {

// Compares the payload fields whatever the kind, so a stale field left by one reader counts as a
// difference, then walks items and members in step. Order, duplicates and the spelling of a number
// matter: 2.50 and 2.5 are not the same value.
bool same_value(const JsonValue& a, const JsonValue& b)
{
    // The sizes are compared here so that the loops below can index b by a's length.
    if (a.kind != b.kind || a.boolean != b.boolean || a.negative != b.negative ||
        a.unsigned_value != b.unsigned_value || a.number_text != b.number_text || a.text.view() != b.text.view() ||
        a.items.size() != b.items.size() || a.members.size() != b.members.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!same_value(a.items[i], b.items[i]))
            return false;
    for (std::size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].key != b.members[i].key || !same_value(a.members[i].value, b.members[i].value))
            return false;
    return true;
}

// Whatever the plain reader takes, the library reads as the same value.
void expect_agreement(std::string_view text)
{
    const auto plain = read_plain_json(text);
    const auto library = read_json_through_library(text);
    // Declining is allowed, so an empty result proves nothing; only a taken text has to match.
    if (plain) {
        ASSERT_TRUE(library.has_value()) << "taken by the plain reader only: " << text;
        EXPECT_TRUE(same_value(*plain, *library)) << text;
    }
    const auto read = read_json(text);
    ASSERT_EQ(read.has_value(), library.has_value()) << text;
    if (read)
        EXPECT_TRUE(same_value(*read, *library)) << text;
    else
        EXPECT_EQ(read.error().text, library.error().text) << text;
    // The check that comes before the library refuses exactly what the library refuses.
    const auto checked = check_json_text(text);
    // The check returns the fault, not the value: a result means the text is refused, hence the
    // negation.
    ASSERT_EQ(checked.has_value(), !library.has_value()) << text;
    if (checked) {
        EXPECT_EQ(checked->text, library.error().text) << text;
    }
}

std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(PlainJsonReader, TakesThePagesDocumentsWithTheLibrarysValues)
{
    // The numbers reach both ends of 64 bits, 2^64 - 1 and -2^63, and nested(128) is the deepest
    // nesting taken; 129 is in the list of declined texts.
    const std::vector<std::string> texts = {
        "{}",
        " { \"a\" : [ ] , \"b\":{} }\r\n\t",
        R"({"path": "/home/me/Vault.kdbx", "password": "pa\"ss\\wörd\n", "key_file": null})",
        R"({"b": 1, "a": -2, "b": 3, "l": [true, false, null, {}, [[]]]})",
        R"({"max": 18446744073709551615, "min": -9223372036854775808, "zero": 0, "minus zero": -0})",
        R"(["\u0000\u001f\u00e9\u20ac\ud83d\ude00\/\b\f\r\t", "é€😀", "\u007f", "\uE000\uFFFF"])",
        R"({"\u0061\n": "key with escapes", "": ""})",
        "\"a bare string\"",
        "12345",
        "true",
        nested(128),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Without this a declined text would pass expect_agreement with no plain value compared.
        EXPECT_TRUE(read_plain_json(text).has_value());
        expect_agreement(text);
    }
}

TEST(PlainJsonReader, DeclinesWhatItIsNotSureOfAndWhatIsNoJson)
{
    // Two sorts are mixed: valid JSON that is left to the library, such as 1.5, 1e3 or
    // 18446744073709551616 (2^64), and broken texts. The test itself demands only that the plain
    // reader declines; expect_agreement then lets the library settle which sort it is. The text
    // with a NUL gives its length, 2 + 1 + 8 = 11, so the bytes after the NUL stay in it.
    const std::vector<std::string> texts = {
        "",
        " ",
        "{",
        "{} {}",
        "[1,]",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "{1: 2}",
        "nul",
        "truex",
        "01",
        "-",
        "-01",
        "1.5",
        "[2.50]",
        "1e3",
        "-1E-3",
        "18446744073709551616",
        "-9223372036854775809",
        "\xEF\xBB\xBF{}",
        "\xEF{}",
        std::string("{}\0trailing", 11),
        "\"\\x\"",
        "\"\x01\"",
        "\"\x7f\"x",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800\\u0041\"",
        "\"\\u12g4\"",
        "\"\\u12",
        "\"unterminated",
        "\"\xC0\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xE0\x9F\xBF\"",
        "\"\xF0\x8F\xBF\xBF\"",
        "\"\xC3\"",
        "\"\xFF\"",
        "[tru]",
        "/* comment */ {}",
        nested(129),
        "1e999",
        "[-1e400, 1e-400]",
        std::string(400, '9'),
        "[" + std::string(400, '9') + "x",
        "\xEF\xBB\xBF",
        "\xEF\xBB",
        " \xEF\xBB\xBF{}",
        "{\"a\": 1.5, \"b\": \"never closes",
        "[1.5, " + nested(129) + "]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_plain_json(text).has_value());
        expect_agreement(text);
    }
}

// Whatever is cut off a text, the one-pass reader refuses it where the library would, and itself.
TEST(PlainJsonReader, RefusesEveryCutTextAsTheLibraryDoes)
{
    struct Case {
        std::string text;
        bool plain;  // nothing in it is left to the library: every cut is refused by the reader itself
    };
    const Case cases[] = {
        {R"({"path": "/home/me/Vault.kdbx", "password": "pa\"ss\\wörd\n\ud83d\ude00", "key_file": null})", true},
        {R"([true, false, null, -12, 0, {"a": [[]], "b": "é€😀"}])", true},
        {R"({"n": 1.5e-3, "m": [2, 18446744073709551616]})", false},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut < c.text.size(); ++cut) {
            const std::string prefix = c.text.substr(0, cut);
            SCOPED_TRACE(prefix);
            expect_agreement(prefix);
            if (c.plain) {
                // The fault alternative shows that the reader found the break itself and did not
                // pass the text on.
                EXPECT_TRUE(std::holds_alternative<PlainJsonFault>(read_plain_json_or_fault(prefix, nullptr)));
            }
        }
        if (HasFailure())
            return;
    }
}

// Random documents of the page's kinds, and each again with one byte changed: the two readers
// agree on every one.
TEST(PlainJsonReader, AgreesWithTheLibraryOnRandomDocumentsAndTheirCorruptions)
{
    // The fixed seed repeats the same run, so a failure can be reproduced.
    std::mt19937 random(20261216);
    const std::vector<std::string> atoms = {
        "0", "7", "-3", "-0", "18446744073709551615", "-9223372036854775808", "1.5", "2e9", "true", "false", "null",
        R"("")", R"("text")", R"("é\n\"\\")", R"("\ud83d\ude00")", R"("\u00")", "\"\xC3\xA9\"", "[]", "{}"};
    const std::string bytes = "{}[],:\"\\ -0123456789.eEtrufalsn\x01\x7f\xC3\xA9\xED\xA0\xF0\x9F\x98\x80\xFF";
    // Of four choices 0 gives an atom, 1 an array, 2 and 3 an object. Past depth 4 only atoms are
    // made, which ends the recursion. Up to three members share the keys k0 to k2, so duplicate
    // keys come up often.
    std::function<std::string(int)> make = [&](int depth) -> std::string {
        const int choice = static_cast<int>(random() % 4);
        if (depth > 4 || choice == 0)
            return atoms[random() % atoms.size()];
        std::string text = choice == 1 ? "[" : "{";
        const int count = static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += random() % 2 ? "," : " , ";
            if (choice != 1)
                text += "\"k" + std::to_string(random() % 3) + "\":";
            text += make(depth + 1);
        }
        return text + (choice == 1 ? "]" : "}");
    };
    for (int n = 0; n < 3000; ++n) {
        std::string text = make(0);
        expect_agreement(text);
        if (text.empty())
            continue;
        text[random() % text.size()] = bytes[random() % bytes.size()];
        expect_agreement(text);
        // The insertion comes on top of the replacement, so this text carries both changes. Size +
        // 1 lets the byte land after the last one.
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(random() % (text.size() + 1)),
                    bytes[random() % bytes.size()]);
        expect_agreement(text);
        if (HasFailure())
            return;
    }
}

}  // namespace
}  // namespace tarnwick::app
