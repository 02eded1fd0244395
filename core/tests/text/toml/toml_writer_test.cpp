/*
 * Drives the TOML writer from two sides: text cases pass through rewrite(), which parses and
 * writes in one step, while cases that need exact values build a Table by hand and call write()
 * directly. Layout is checked by comparing the written text, and values by parsing that text again
 * and comparing trees. The round trips depend on the reader too, so a failure there can come from
 * either half.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/toml_canonical.hpp"
#include "text/toml/reader.hpp"
#include "text/toml/writer.hpp"

namespace tarnwick::toml {
namespace {

std::string rewrite(std::string_view text)
{
    const auto doc = parse(text);
    EXPECT_TRUE(doc) << doc.error().message();
    const auto written = write(doc->root);
    EXPECT_TRUE(written);
    // A failed write is reported above and gives an empty string, so the caller's own comparison
    // still runs.
    return written ? *written : std::string();
}

TEST(TomlWriter, PutsPlainValuesFirstThenSectionsEachAfterAnEmptyLine)
{
    // The input has no empty lines, so those in the result come from the writer.
    EXPECT_EQ(rewrite("[s]\nx = 1\n[[d]]\np = 'a'\n[[d]]\np = 'b'\n[e]\nat = 'x'\ncounts = []\n"),
              "[s]\nx = 1\n\n[[d]]\np = \"a\"\n\n[[d]]\np = \"b\"\n\n[e]\nat = \"x\"\ncounts = []\n");
    // An empty array of tables has no [[header]] form; it is a plain value, written before the sections.
    EXPECT_EQ(rewrite("[settings]\na = 1\n\n[other]\n[[x.y]]\n"), "[settings]\na = 1\n\n[other]\n\n[[x.y]]\n");
    // Though t comes first in the input, d must be written before it: after the [t] header, d
    // would belong to t.
    EXPECT_EQ(rewrite("t = {}\nd = []\n"), "d = []\n\n[t]\n");
    // A table holding only sections is made by their headers.
    EXPECT_EQ(rewrite("[a.b.c]\nz = 1\n"), "[a.b.c]\nz = 1\n");
    EXPECT_EQ(rewrite("[e]\nat = 1\n[[e.counts]]\nkind = 'k'\n[[e.counts]]\nkind = 'l'\n"),
              "[e]\nat = 1\n\n[[e.counts]]\nkind = \"k\"\n\n[[e.counts]]\nkind = \"l\"\n");
}

TEST(TomlWriter, WritesArraysOfTwoOrMoreValuesOnePerLine)
{
    EXPECT_EQ(rewrite("r = []\n"), "r = []\n");
    EXPECT_EQ(rewrite("r = ['a']\n"), "r = [\"a\"]\n");
    EXPECT_EQ(rewrite("r = ['a', 'b']\n"), "r = [\n    \"a\",\n    \"b\",\n]\n");
    // The outer array is broken into lines, while the two-element array inside it stays on one.
    EXPECT_EQ(rewrite("r = [[1, 2], {x = 1, y = {}}]\n"), "r = [\n    [1, 2],\n    { x = 1, y = {} },\n]\n");
}

TEST(TomlWriter, QuotesStringsAndKeysSoTheyReadBackUnchanged)
{
    const std::string nasty = "quote \" back \\ tab \t nl \n cr \r bell \x07 del \x7f \xc3\xa9 \xf0\x9f\x98\x80";
    Table root;
    root.insert("key with space", Value(nasty));
    root.insert("", Value(std::string("empty key")));
    root.insert("bare-key_1", Value(std::string("'single'")));
    const auto text = write(root);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "\"key with space\" = \"quote \\\" back \\\\ tab \\t nl \\n cr \\r bell \\u0007 del \\u007F "
              "\xc3\xa9 \xf0\x9f\x98\x80\"\n\"\" = \"empty key\"\nbare-key_1 = \"'single'\"\n");
    const auto back = parse(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->root, root);
}

TEST(TomlWriter, WritesNumbersAndTimesThatReadBackExactly)
{
    Table root;
    // Above the signed 64-bit range, so it must not pass through a signed integer on the way out.
    root.insert("max", Value(Integer::from_unsigned(std::numeric_limits<std::uint64_t>::max())));
    root.insert("min", Value(Integer::from_signed(std::numeric_limits<std::int64_t>::min())));
    const double floats[] = {1.0, -0.0, 0.1, 1e20, 1e-7, 123456789.0, 4.9e-324, 1.7976931348623157e308,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    Array array;
    for (const double f : floats)
        array.items.emplace_back(f);
    root.insert("floats", Value(std::move(array)));
    // The offset is in minutes and the fraction in nanoseconds: -420 is written as -07:00, and
    // 500000000 as .5.
    root.insert("odt", Value(DateTime{LocalDate{1979, 5, 27}, LocalTime{7, 32, 0, 500000000}, -420}));
    root.insert("ld", Value(DateTime{LocalDate{2000, 2, 29}, std::nullopt, std::nullopt}));
    root.insert("lt", Value(DateTime{std::nullopt, LocalTime{23, 59, 60, 1}, std::nullopt}));
    const auto text = write(root);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("max = 18446744073709551615\nmin = -9223372036854775808\n")) << *text;
    EXPECT_NE(text->find("odt = 1979-05-27T07:32:00.5-07:00\nld = 2000-02-29\nlt = 23:59:60.000000001\n"),
              std::string::npos) << *text;
    // 1.0 keeps its fraction so that it reads back as a float, not as an integer.
    EXPECT_NE(text->find("    1.0,\n    -0.0,\n    0.1,\n    1e+20,"), std::string::npos) << *text;
    const auto back = parse(*text);
    ASSERT_TRUE(back) << back.error().message();
    // NaN does not equal itself, so the two trees are compared in their canonical form.
    EXPECT_EQ(testing::canonical_toml(back->root), testing::canonical_toml(root));
}

TEST(TomlWriter, RefusesTextThatIsNotUtf8)
{
    Table root;
    root.insert("a", Value(std::string("\xff")));
    EXPECT_EQ(write(root).error().message(), "string contains invalid UTF-8 characters");
    Table keyed;
    // A lead byte without its continuation byte; keys are checked like values.
    keyed.insert("\xc3", Value(true));
    EXPECT_FALSE(write(keyed));
}

TEST(TomlWriter, NestedSectionsReadBackToTheSameTree)
{
    // Mixes inline tables, sections inside array elements, elements with no keys, and a table
    // begun by a dotted key and extended by a header.
    const char* text =
        "top = 1\n[a]\nx = { y = [1, { z = 2 }] }\n[[a.arr]]\nn = 1\n[a.arr.sub]\nk = 'v'\n[[a.arr.deep]]\n"
        "[[a.arr]]\n[a.b.c]\n\"q r\" = 3\n[fruit]\napple.color = 'red'\n[fruit.apple.texture]\nsmooth = true\n";
    const auto doc = parse(text);
    ASSERT_TRUE(doc);
    const auto back = parse(rewrite(text));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->root, doc->root);
}

}  // namespace
}  // namespace tarnwick::toml
