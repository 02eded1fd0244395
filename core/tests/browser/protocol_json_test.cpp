/*
 * Checks the JSON reader and writer that carry the browser messages. Most tests start from text:
 * it is read strictly into a value or refused as a whole, and accepted values are written back in
 * one compact form and compared byte for byte. Others build a value directly to check the size of
 * the output buffer and the treatment of bytes that are not UTF-8. The last covers the lookup of
 * text members, which gives an empty text instead of failing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "browser/protocol_json.hpp"

namespace tarnwick::browser {
namespace {

std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// Text that cannot be read is reported as a failure and gives an empty string, so the remaining
// cases still run.
std::string written(std::string_view text)
{
    const std::optional<Json> value = read_json(text);
    EXPECT_TRUE(value) << text;
    return value ? std::string(write_json(*value).view()) : std::string();
}

// Integers stay exact up to 18446744073709551615, the largest 64-bit value. One more turns into a
// floating-point number and loses digits, as does one below the smallest signed value.
TEST(ProtocolJson, ReadsJsonValuesAndWritesThemCompactWithKeysInByteOrder)
{
    const struct {
        std::string_view text;
        std::string_view written;
    } cases[] = {
        {" {\"b\": 1, \"a\": [true, false, null], \"B\": \"x\"} ", R"({"B":"x","a":[true,false,null],"b":1})"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"\"\"", "\"\""},
        {"-0", "0"},
        {"-12", "-12"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"1.5e3", "1500"},
        {"1e400", "null"},  // not finite
        {R"({"a":1,"a":2})", R"({"a":2})"},  // the last of a key given twice
        {R"("\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t\u0001")", "\"\xC3\xA9\xF0\x9F\x98\x80\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\""},
        {"\"\xC3\xA9\"", "\"\xC3\xA9\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.text), c.written) << c.text;
}

TEST(ProtocolJson, RefusesWhatIsNotOneJsonValue)
{
    // Besides broken syntax this covers lone surrogates, both escaped and as raw bytes, cut-off
    // UTF-8, raw control characters and a leading byte order mark.
    const std::string_view refused[] = {
        "", " ", "hello", "{", "[1,]", "{\"a\":}", "{\"a\" 1}", "{a:1}", "[1 2]", "01", "1.", ".5", "1e", "-",
        "+1", "tru", "nulll", "{} {}", "[] x", "'a'", "\"a", "\"\\x\"", "\"\\u12\"", "\"\\ud83d\"",
        "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\x01\"", "\"\xff\"", "\"\xC3\"", "\"\xED\xA0\x80\"", "\xEF\xBB\xBF{}",
    };
    for (const std::string_view text : refused)
        EXPECT_FALSE(read_json(text)) << text;
}

TEST(ProtocolJson, NestingStopsAt128Levels)
{
    EXPECT_TRUE(read_json(nested(128)));
    EXPECT_FALSE(read_json(nested(129)));
    std::string objects;
    for (int i = 0; i < 129; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(129, '}');
    EXPECT_FALSE(read_json(objects));
    // Far deeper than any stack would take, read without recursion.
    EXPECT_FALSE(read_json(std::string(1'000'000, '[')));
}

TEST(ProtocolJson, WritesIntoABufferOfExactlyItsLength)
{
    Json reply(Json::value_t::object);
    reply["password"] = json_text("s3cret\u00e9");
    reply["list"] = Json(Json::value_t::array);
    reply["list"].push_back(json_text("a\nb"));
    const kdbxmill::SecretBytes text = write_json(reply);
    EXPECT_EQ(text.view(), "{\"list\":[\"a\\nb\"],\"password\":\"s3cret\u00e9\"}");
    EXPECT_EQ(text.capacity(), text.size());
    EXPECT_EQ(written_json_size(reply), text.size());
}

// One replacement stands for the stray byte and a single one for the two bytes of the unfinished
// sequence.
TEST(ProtocolJson, TextThatIsNotUtf8IsWrittenWithReplacementCharacters)
{
    EXPECT_EQ(write_json(json_text("a\xff" "b\xE2\x82")).view(), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
}

TEST(ProtocolJson, TextMembersAreEmptyUnlessTheyAreStringsOfAnObject)
{
    const Json object = *read_json(R"({"s":"x","n":5,"b":true,"o":{}})");
    EXPECT_EQ(text_member(object, "s"), "x");
    for (const std::string_view key : {"n", "b", "o", "missing"})
        EXPECT_EQ(text_member(object, key), "") << key;
    EXPECT_EQ(text_member(*read_json(R"(["s"])"), "s"), "");
    EXPECT_EQ(text_member(*read_json(R"("s")"), "s"), "");
}

}  // namespace
}  // namespace tarnwick::browser
