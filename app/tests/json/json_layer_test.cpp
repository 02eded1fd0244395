/*
 * Checks the two halves of the JSON layer against fixed texts and against nlohmann/json. The
 * reader tests pass a text to read_json and look at either the value tree or the error's text. The
 * writer tests chain calls on a JsonWriter and then move it into finish(), which gives the text or
 * an error met on the way. The last test goes through AppFixture, so that a failing writer shows
 * up as the error of a command.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "support/app_fixture.hpp"
#include "util/utf8.hpp"

namespace tarnwick::app {
namespace {

TEST(JsonReader, KeepsMembersInOrderWithTheirDuplicatesAndNumbersApart)
{
    const auto value = MUST(read_json(R"({"b": 1, "a": -2, "b": 2.50, "s": "x\u00e9\n", "n": null, "l": [true, {}]})"));
    ASSERT_TRUE(value.is_object());
    ASSERT_EQ(value.members.size(), 6u);
    EXPECT_EQ(value.members[0].key, "b");
    EXPECT_EQ(value.members[0].value.unsigned_value, 1u);
    EXPECT_EQ(value.members[1].value.kind, JsonValue::Kind::Negative);
    EXPECT_EQ(value.members[1].value.negative, -2);
    EXPECT_EQ(value.members[2].value.kind, JsonValue::Kind::Float);
    // The number's own spelling is kept: a trip through a double would give 2.5 and lose the final
    // zero.
    EXPECT_EQ(value.members[2].value.number_text, "2.50");
    EXPECT_EQ(value.find("b"), &value.members[2].value) << "a later duplicate wins a lookup";
    EXPECT_EQ(value.find("s")->string_view(), "x\xc3\xa9\n");
    EXPECT_TRUE(value.find("n")->is_null());
    EXPECT_EQ(value.find("l")->items.size(), 2u);
    EXPECT_EQ(value.find("missing"), nullptr);
}

TEST(JsonReader, RefusesWhatIsNotOneJsonValueInItsOwnWords)
{
    for (const std::string_view text : {"", "{", "{} {}", "[1,]", "{\"a\" 1}", "nul", "01", "\"\\x\"", "\"\x01\""}) {
        const auto read = read_json(text);
        ASSERT_FALSE(read.has_value()) << text;
        // nlohmann/json puts "syntax error" into its parse messages, so finding it here would mean
        // its text had leaked into the reply.
        EXPECT_EQ(read.error().text.find("syntax error"), std::string::npos) << "no library text: " << read.error().text;
    }
}

// The text's length is its end: a NUL byte is a byte like any other, and no JSON text holds one
// outside a string (nor inside, unescaped).
TEST(JsonReader, ANulByteIsRefusedWhereItStands)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::size_t at;
    };
    // The s suffix keeps the bytes from the NUL on; a const char* conversion would end the text
    // there. Offsets count from zero: {"a": 1.5} fills bytes 0 to 9, so its NUL stands at 10, and
    // the junk after it must not move the report.
    const Case cases[] = {
        {"{}\0"s, 2},
        {"{\"a\": 1.5}\0{]x"s, 10},
        {"[1, 2] \0 "s, 7},
        {"{\"a\":\0}"s, 5},
        {"\0"s, 0},
        {"\"a\0b\""s, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = fmt::format("invalid JSON at byte {}", c.at);
        const auto read = read_json(c.text);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().text, text);
        const auto library = read_json_through_library(c.text);
        ASSERT_FALSE(library.has_value());
        EXPECT_EQ(library.error().text, text);
    }
}

TEST(JsonWriter, EscapesAsJsonAndWritesMembersInTheCallersOrder)
{
    JsonWriter out;
    out.begin_object();
    out.key("z").string("a\"b\\c\n\t\x01/é");
    // The explicit types pick the overloads: 18446744073709551615 is 2^64 - 1 and fits only the
    // unsigned one.
    out.key("a").begin_array().number(std::uint64_t{18446744073709551615u}).number(std::int64_t{-3}).boolean(false).null().end_array();
    out.key("e").begin_object().end_object();
    out.end_object();
    const auto text = MUST(std::move(out).finish());
    EXPECT_EQ(text.view(), R"({"z":"a\"b\\c\n\t\u0001/é","a":[18446744073709551615,-3,false,null],"e":{}})");
    EXPECT_EQ(nlohmann::json::parse(text.view())["z"], "a\"b\\c\n\t\x01/é");
}

// Texts are scanned eight bytes at a time: each kind of byte, at every place within and across
// those blocks, comes out as a JSON library writes it, and a broken sequence as its repair does.
TEST(JsonWriter, EscapesAndRepairsEveryByteWhereverItFalls)
{
    const std::string_view pieces[] = {"\x00", "\x01", "\x08", "\x0c", "\x1f", " ", "\"", "\\", "\x7f", "\n",
                                       "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x94\x91", "\x80", "\xc3", "\xe2\x82",
                                       "\xed\xa0\x80", "\xff"};
    for (const std::string_view piece : pieces) {
        // With blocks of eight, 0 to 17 leading bytes put the piece at each offset of two blocks
        // and at the start of a third; after 7 bytes a two-byte sequence straddles a border.
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after : {std::size_t{0}, std::size_t{3}, std::size_t{9}}) {
                const std::string text = std::string(before, 'a') + std::string(piece) + std::string(after, 'z');
                // The repair runs first because dump() throws on invalid UTF-8 by default.
                const std::string expected = nlohmann::json(kdbxmill::utf8_lossy(
                    std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))).dump();
                SCOPED_TRACE(expected);
                JsonWriter out;
                out.begin_array().string(text).string(text).end_array();
                EXPECT_EQ(MUST(std::move(out).finish()).view(), "[" + expected + "," + expected + "]");
            }
        }
    }
}

TEST(JsonWriter, APathThatIsNotUtf8CannotBeWritten)
{
    JsonWriter out;
    out.path(std::filesystem::path("/d/\xff.kdbx"));
    // The failure of path() waits in the writer until finish(). Bad bytes in string() are
    // repaired, but a path is refused: a repaired one would name a different file.
    const auto text = std::move(out).finish();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

TEST(JsonWriter, AReplyWithSuchAPathIsRejectedWithTheWritersText)
{
    testing::AppFixture app;
    app.state().config.value.database.push_back(config::DatabaseEntry{.path = "/d/\xff.kdbx"});
    EXPECT_EQ(app.call("recent_databases").error, "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace tarnwick::app
