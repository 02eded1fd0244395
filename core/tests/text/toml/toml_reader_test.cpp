/*
 * Checks the TOML reader by feeding it short documents and comparing either the data it gives or
 * the error it reports. Data is compared in a canonical text form, so one string covers a whole
 * document; refusals are compared by their reason alone, and separate tests check the places and
 * the printed excerpt. The later tests go to the borders: the integer range, the nesting limit of
 * 128 and the byte-order mark.
 */
#include <gtest/gtest.h>

#include <limits>

#include "text/toml/reader.hpp"
#include "support/toml_canonical.hpp"

namespace tarnwick::toml {
namespace {

// Puts success and failure into one string. A canonical document starts with "{", so it cannot be
// confused with a text that starts with "error".
std::string read(std::string_view text)
{
    const auto doc = parse(text);
    if (!doc)
        return "error: " + doc.error().message();
    return testing::canonical_toml(doc->root);
}

// Gives the bare reason without the position and excerpt that message() adds; "(read)" stands for
// a document that was accepted, so a missing refusal shows as an unequal string.
std::string reason(std::string_view text)
{
    const auto doc = parse(text);
    return doc ? "(read)" : doc.error().reason();
}

struct Valid {
    const char* toml;
    // "error" here asks only that the document be refused, whatever the message.
    const char* canonical;
};

TEST(TomlReader, ReadsTheGrammar)
{
    const Valid cases[] = {
        {"", "{}"},
        {"# only a comment\n\n  \t\n", "{}"},
        {"a = 1\r\nb = 2\r\n", "{\"a\":1,\"b\":2}"},
        // keys
        {"bare_key-1 = 1\n1234 = 2", "{\"1234\":2,\"bare_key-1\":1}"},
        {"\"quoted key\" = 1\n'lit.eral' = 2\n\"\" = 3", "{\"\":3,\"lit.eral\":2,\"quoted key\":1}"},
        {"a . b . \"c\" = 1", "{\"a\":{\"b\":{\"c\":1}}}"},
        {"3.14 = 1", "{\"3\":{\"14\":1}}"},
        // strings
        {R"(s = "tab\there \"q\" \\ \u00e9 \U0001F600 \b\f\n\r")",
         R"({"s":"tab\u{9}here \u{22}q\u{22} \u{5c} \u{e9} \u{1f600} \u{8}\u{c}\u{a}\u{d}"})"},
        {"s = 'C:\\path\\'", R"({"s":"C:\u{5c}path\u{5c}"})"},
        {"s = \"\"\"\nline one\r\nline two\"\"\"", R"({"s":"line one\u{a}line two"})"},
        {"s = \"\"\"a \\\n   \n  b\"\"\"", R"({"s":"a b"})"},
        {"s = \"\"\"a \\   \n b\"\"\"", R"({"s":"a b"})"},
        {"s = \"\"\"\"\"x\"\"\"\"\"", R"({"s":"\u{22}\u{22}x\u{22}\u{22}"})"},
        {"s = '''\n'one' ''two'' \\n'''", R"({"s":"'one' ''two'' \u{5c}n"})"},
        {"s = '''''x'''''", R"({"s":"''x''"})"},
        {"s = \"\u00e9\t\"", R"({"s":"\u{e9}\u{9}"})"},
        // integers
        {"a = +99\nb = -17\nc = 0\nd = -0\ne = 1_000", "{\"a\":99,\"b\":-17,\"c\":0,\"d\":0,\"e\":1000}"},
        {"a = 0xDEAD_beef\nb = 0o755\nc = 0b1101\nd = 0x00ff", "{\"a\":3735928559,\"b\":493,\"c\":13,\"d\":255}"},
        {"max = 18446744073709551615\nmin = -9223372036854775808",
         "{\"max\":18446744073709551615,\"min\":-9223372036854775808}"},
        {"x = 0xFFFFFFFFFFFFFFFF", "{\"x\":18446744073709551615}"},
        // floats
        {"a = 1.0\nb = -0.0\nc = 5e+22\nd = 1e06\ne = -2E-2\nf = 6.626e-34\ng = 224_617.445_991",
         "{\"a\":f:3ff0000000000000,\"b\":f:8000000000000000,\"c\":f:44a52d02c7e14af6,"
         "\"d\":f:412e848000000000,\"e\":f:bf947ae147ae147b,\"f\":f:390b85f8c5445f02,"
         "\"g\":f:410b6b4b9163baba}"},
        {"a = inf\nb = -inf\nc = +nan\nd = 1e400\ne = 1e-400",
         "{\"a\":f:7ff0000000000000,\"b\":f:fff0000000000000,\"c\":f:nan,\"d\":f:7ff0000000000000,"
         "\"e\":f:0000000000000000}"},
        // booleans and times
        {"t = true\nf = false", "{\"f\":false,\"t\":true}"},
        {"a = 1979-05-27T07:32:00Z\nb = 1979-05-27T00:32:00.999999-07:00\nc = 1979-05-27 07:32:00+05:30",
         "{\"a\":odt:1979-05-27T07:32:00.000000+00:00,\"b\":odt:1979-05-27T00:32:00.999999-07:00,"
         "\"c\":odt:1979-05-27T07:32:00.000000+05:30}"},
        {"a = 1979-05-27t07:32:00.1234567z\nb = 1979-05-27T07:32:00\nc = 2000-02-29\nd = 00:32:00.5",
         "{\"a\":odt:1979-05-27T07:32:00.123456+00:00,\"b\":ldt:1979-05-27T07:32:00.000000,"
         "\"c\":ld:2000-02-29,\"d\":lt:00:32:00.500000}"},
        {"d = 1979-05-27 # a date, then a comment", "{\"d\":ld:1979-05-27}"},
        // arrays and inline tables
        {"a = [ 1, 'two', [3.0], {x = 4} ]", "{\"a\":[1,\"two\",[f:4008000000000000],{\"x\":4}]}"},
        {"a = [\n  1, # one\n  2,\n]\nb = []", "{\"a\":[1,2],\"b\":[]}"},
        {"p = { x = 1, y.z = 2, \"q r\" = {} }", "{\"p\":{\"q r\":{},\"x\":1,\"y\":{\"z\":2}}}"},
        // tables
        {"[a]\nx = 1\n[a.b]\ny = 2\n[c . d]", "{\"a\":{\"b\":{\"y\":2},\"x\":1},\"c\":{\"d\":{}}}"},
        {"[x.y.z]\n[x]\nk = 1", "{\"x\":{\"k\":1,\"y\":{\"z\":{}}}}"},
        {"[fruit]\napple.color = 'red'\napple.taste.sweet = true\n[fruit.apple.texture]\nsmooth = true",
         "{\"fruit\":{\"apple\":{\"color\":\"red\",\"taste\":{\"sweet\":true},\"texture\":{\"smooth\":true}}}}"},
        {"[[p]]\nn = 1\n[p.d]\nc = 'red'\n[[p.v]]\nv = 1\n[[p]]\n[[p]]\nn = 3",
         "{\"p\":[{\"d\":{\"c\":\"red\"},\"n\":1,\"v\":[{\"v\":1}]},{},{\"n\":3}]}"},
        {"[ [not.array] ]", "error"},
        {"[[ spaced ]]\n[ t ]", "{\"spaced\":[{}],\"t\":{}}"},
        {"[a.b.c]\nz = 9\n[a]\nb.d = 1", "{\"a\":{\"b\":{\"c\":{\"z\":9},\"d\":1}}}"},
    };
    for (const Valid& c : cases) {
        const std::string got = read(c.toml);
        if (std::string_view(c.canonical) == "error")
            EXPECT_TRUE(got.starts_with("error")) << c.toml << "\n" << got;
        else
            EXPECT_EQ(got, c.canonical) << c.toml;
    }
}

TEST(TomlReader, RefusesWhatTheGrammarForbids)
{
    // Headers name tables by their full path, while dotted keys are named from the current table:
    // with [a] open, b.c.t = 1 is refused with `b.c`, not `a.b.c`. A table that only came about
    // through a longer header may still be opened once, so [a.b] then [a] is fine and the second
    // [a] fails. Bare words such as True or infinity end as "invalid number".
    const std::pair<const char*, const char*> cases[] = {
        {"a = 1\na = 2", "duplicate key `a`"},
        {"a.b = 1\na.b = 2", "duplicate key `a.b`"},
        {"a = 1\na.b = 2", "a dotted key cannot add to `a`, defined elsewhere"},
        {"[a]\n[a]", "table `a` is defined more than once"},
        {"[a.b]\n[a]\n[a]", "table `a` is defined more than once"},
        {"a = {}\n[a]", "table `a` is defined more than once"},
        {"a = {}\n[a.b]", "`a` is not a table that can be added to"},
        {"a = { b = 1 }\na.c = 2", "a dotted key cannot add to `a`, defined elsewhere"},
        {"[fruit]\napple.color = 'red'\n[fruit.apple]", "table `fruit.apple` is defined more than once"},
        {"[a.b.c]\nz = 9\n[a]\nb.c.t = 1", "a dotted key cannot add to `b.c`, defined elsewhere"},
        {"a = [1]\n[[a]]", "`a` is not an array of tables"},
        {"[[a]]\n[a]", "table `a` is defined more than once"},
        {"[a]\n[[a]]", "`a` is not an array of tables"},
        {"a = [{}]\n[a.b]", "`a` is not a table that can be added to"},
        {"x = { a = 1, }", "expected a key"},
        {"x = { a = 1\n}", "expected `,` or `}` in the inline table (it must stay on one line)"},
        {"x = [1 2]", "expected `,` or `]` in the array"},
        {"x = ", "expected a value"},
        {"x = 1 y = 2", "expected a newline after the value"},
        {"[a] b = 1", "expected a newline after the value"},
        {"= 1", "expected a key"},
        {"a 1", "expected `=` after the key"},
        {"[]", "expected a key"},
        {"[a", "expected `]` to close the header"},
        {"[[a]", "expected `]]` to close the header"},
        {"a = \"open", "unterminated string"},
        {"a = \"line\nbreak\"", "unterminated string"},
        {"a = '''never closed", "unterminated string"},
        {"a = \"\\q\"", "invalid escape sequence"},
        {"a = \"\\x41\"", "invalid escape sequence"},
        {"a = \"\\uD800\"", "U+D800 is not a Unicode scalar value"},
        {"a = \"\\U00110000\"", "U+110000 is not a Unicode scalar value"},
        {"a = \"\\u12\"", "a \\u escape takes 4 hexadecimal digits"},
        {"a = \"\x01\"", "control character U+0001 is not allowed in a string"},
        {"a = \"\x7f\"", "control character U+007F is not allowed in a string"},
        {"a = \"\"\"bare\rreturn\"\"\"", "control character U+000D is not allowed in a string"},
        {"a = \"\"\"x\"\"\"\"\"\"", "too many quotes at the end of a multi-line string"},
        {"a = 1 # bell \x07", "control character U+0007 is not allowed in a comment"},
        {"a = 1\rb = 2", "a carriage return must be followed by a line feed"},
        {"a = \"\xff\"", "invalid UTF-8"},
        {"a = \"\xed\xa0\x80\"", "invalid UTF-8"},
        {"\"\"\"key\"\"\" = 1", "expected `=` after the key"},
        {"a = 01", "invalid number"},
        {"a = 1__0", "invalid number"},
        {"a = _1", "invalid number"},
        {"a = 1_", "invalid number"},
        {"a = +0x10", "invalid number"},
        {"a = 0X10", "invalid number"},
        {"a = 0b102", "invalid number"},
        {"a = 1.", "invalid number"},
        {"a = .5", "invalid number"},
        {"a = 1.e5", "invalid number"},
        {"a = 1e", "invalid number"},
        {"a = 03.14", "invalid number"},
        {"a = infinity", "invalid number"},
        {"a = True", "invalid number"},
        {"a = 18446744073709551616",
         "integer out of range: the smallest is -9223372036854775808, the largest 18446744073709551615"},
        {"a = -9223372036854775809",
         "integer out of range: the smallest is -9223372036854775808, the largest 18446744073709551615"},
        {"a = 1979-02-29", "invalid date or time"},
        {"a = 1979-13-01", "invalid date or time"},
        {"a = 1979-05-27T24:00:00", "invalid date or time"},
        {"a = 1979-05-27T07:32", "invalid date or time"},
        {"a = 07:32", "invalid date or time"},
        {"a = 07:32:00Z", "invalid date or time"},
        {"a = 1979-05-27T07:32:00+7:00", "invalid date or time"},
        {"a = 1979-05-27T07:32:00.", "invalid date or time"},
        {"a = 1979-05-27X07:32:00", "invalid date or time"},
    };
    for (const auto& [toml, expected] : cases)
        EXPECT_EQ(reason(toml), expected) << toml;
}

TEST(TomlReader, KeepsWholeNumbersOfBothRangesExactly)
{
    // u lies above the signed range and s below the unsigned one, so each is readable in one form
    // only; the other accessor must give nullopt instead of wrapping round. -0 is plain 0 for
    // integers and so fits the unsigned form.
    const auto doc = parse("u = 18446744073709551615\ns = -9223372036854775808\nz = -0");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->root.find("u")->get<Integer>()->as_unsigned(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(doc->root.find("u")->get<Integer>()->as_signed(), std::nullopt);
    EXPECT_EQ(doc->root.find("s")->get<Integer>()->as_signed(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(doc->root.find("s")->get<Integer>()->as_unsigned(), std::nullopt);
    EXPECT_EQ(doc->root.find("z")->get<Integer>()->as_unsigned(), 0u);
}

TEST(TomlReader, ErrorsShowTheLineAndACaretUnderTheColumn)
{
    auto error = parse("[settings]\nlock_after_secs = 30\nentry_sort = title\n").error();
    // "entry_sort = " takes 13 columns, so title starts at 14. The carets cover the whole word,
    // and the excerpt shows its line without the line break.
    EXPECT_EQ(error.message(),
              "TOML parse error at line 3, column 14\n"
              "  |\n"
              "3 | entry_sort = title\n"
              "  |              ^^^^^\n"
              "invalid number");
    // Columns count characters, tabs stay tabs under the line, the end of the text has a column.
    error = parse("a = 1\n\t\"\u00e9\u00e9\" = \"x\n").error();
    // Tab, quote, two é, quote, space, = and space are eight characters, so the open string starts
    // at column 9; counted in bytes it would be 11. The caret line repeats the tab, so the carets
    // line up at any tab width.
    EXPECT_EQ(error.message(),
              "TOML parse error at line 2, column 9\n"
              "  |\n"
              "2 | \t\"\u00e9\u00e9\" = \"x\n"
              "  | \t       ^^\n"
              "unterminated string");
    error = parse("a = [1,\n2").error();
    // The array is still open when the text ends, so the place is just past the 2, one column
    // beyond the last character.
    EXPECT_EQ(error.location()->line, 2u);
    EXPECT_EQ(error.location()->column, 2u);
    // Ten lines and more widen the gutter; control characters in the shown line are made visible.
    error = parse(std::string(9, '\n') + "x = \"\x01\"\n").error();
    EXPECT_EQ(error.message(),
              "TOML parse error at line 10, column 6\n"
              "   |\n"
              "10 | x = \"\xEF\xBF\xBD\"\n"
              "   |      ^\n"
              "control character U+0001 is not allowed in a string");
}

TEST(TomlReader, RefusesNestingDeeperThanTheLimit)
{
    // 128 levels are the most that read; one more is refused.
    EXPECT_TRUE(parse("a = " + std::string(128, '[') + std::string(128, ']')));
    EXPECT_EQ(reason("a = " + std::string(129, '[') + std::string(129, ']')),
              "arrays and inline tables are nested too deeply");
    // The second brace stands where a key must be, so the reader stops inside the first table,
    // long before the limit matters.
    EXPECT_EQ(reason("a = " + std::string(100000, '{')), "expected a key");
}

// "k.k.k" with n parts.
std::string dotted(std::size_t n)
{
    // The result has 2n - 1 characters, with part i starting at offset 2(i - 1), which the column
    // check further down relies on. n must be at least 1, since 0 also gives "k".
    std::string key = "k";
    for (std::size_t i = 1; i < n; ++i)
        key += ".k";
    return key;
}

// Tables made by headers and dotted keys count towards the same limit as arrays and inline tables:
// a key of 172,000 parts once overflowed the stack when its tables were destroyed.
TEST(TomlReader, RefusesTablesNestedDeeperThanTheLimit)
{
    const std::string too_deep = "tables are nested too deeply";
    const std::string arrays_too_deep = "arrays and inline tables are nested too deeply";
    // Each table, array and inline table on the way down counts as one level, and an element table
    // of an array counts beside the array. For [[a]] followed by [[a.k...]] with 125 k parts: a is
    // 1, its table 2, the first 124 parts reach 126, the last array is 127 and its table 128,
    // which reads; one part more is refused. In a key with a plain value the last part adds no
    // level, so under a header of 100 parts, 29 parts add 28 and reach 128.
    const struct {
        std::string toml;
        std::string reason;  // "(read)" when it reads
    } cases[] = {
        {"[" + dotted(128) + "]", "(read)"},
        {"[" + dotted(129) + "]", too_deep},
        {"[" + dotted(172'000) + "]", too_deep},
        {"[[" + dotted(127) + "]]", "(read)"},   // the array at 127, its table at 128
        {"[[" + dotted(128) + "]]", too_deep},
        {"[[a]]\n[[a." + dotted(125) + "]]", "(read)"},  // through the array and its table
        {"[[a]]\n[[a." + dotted(126) + "]]", too_deep},
        {"[[a]]\n[a." + dotted(126) + "]", "(read)"},
        {"[[a]]\n[a." + dotted(127) + "]", too_deep},
        {dotted(129) + " = 1", "(read)"},          // its tables reach 128; the value is no table
        {dotted(130) + " = 1", too_deep},
        {dotted(172'000) + " = 1", too_deep},
        {dotted(128) + " = []", "(read)"},
        {dotted(129) + " = []", arrays_too_deep},
        {"[" + dotted(100) + "]\n" + dotted(29) + " = 1", "(read)"},
        {"[" + dotted(100) + "]\n" + dotted(30) + " = 1", too_deep},
        {"a = {" + dotted(128) + " = 1}", "(read)"},
        {"a = {" + dotted(129) + " = 1}", too_deep},
        {"a = [{" + dotted(127) + " = 1}]", "(read)"},
        {"a = [{" + dotted(128) + " = 1}]", too_deep},
        {"a = [{b = " + std::string(126, '[') + std::string(126, ']') + "}]", "(read)"},
        {"a = [{b = " + std::string(127, '[') + std::string(127, ']') + "}]", arrays_too_deep},
    };
    // The longest inputs have some 344,000 characters, so a failure prints only the first 80.
    for (const auto& c : cases)
        EXPECT_EQ(reason(c.toml), c.reason) << c.toml.substr(0, 80);
    // The caret points at the first part past the limit.
    const auto refused = parse("[" + dotted(200) + "]");
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().location());
    EXPECT_EQ(refused.error().location()->line, 1u);
    // The bracket is column 1 and each part with its dot takes two columns, so part 129, the first
    // past the limit, starts at 2 + 128 * 2 = 258.
    EXPECT_EQ(refused.error().location()->column, 2 + 128 * 2);
}

// Editors may write a byte-order mark; only one at the very start is taken for one.
TEST(TomlReader, ReadsPastALeadingByteOrderMark)
{
    const std::string bom = "\xEF\xBB\xBF";
    // With two marks only the first is skipped; the second is an ordinary character where a key
    // should be, which is why it is reported at column 1 and alone appears in the excerpt.
    const std::pair<std::string, std::string> cases[] = {
        {bom + "a = 1", "{\"a\":1}"},
        {bom, "{}"},
        {bom + "# comment\n[t]\nb = 'x'", "{\"t\":{\"b\":\"x\"}}"},
        {"a = 1\n" + bom + "b = 2", "error: TOML parse error at line 2, column 1\n"
                                     "  |\n"
                                     "2 | \xEF\xBB\xBF" "b = 2\n"
                                     "  | ^\n"
                                     "expected a key"},
        {bom + bom + "a = 1", "error: TOML parse error at line 1, column 1\n"
                              "  |\n"
                              "1 | \xEF\xBB\xBF" "a = 1\n"
                              "  | ^\n"
                              "expected a key"},
    };
    for (const auto& [toml, canonical] : cases)
        EXPECT_EQ(read(toml), canonical) << toml;
    // Places after the mark are counted without it.
    const auto refused = parse(bom + "a = ?");
    ASSERT_FALSE(refused);
    // The question mark is the fifth character after the mark; counting the mark would give 6.
    EXPECT_EQ(refused.error().location()->column, 5u);
}

}  // namespace
}  // namespace tarnwick::toml
