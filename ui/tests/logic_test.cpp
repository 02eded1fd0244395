// The page's plain pieces: JSON, record decoding, the bridge's error texts, formatting, icons.
#include "logic/bridge.hpp"
#include "logic/format.hpp"
#include "logic/icons.hpp"
#include "logic/json.hpp"
#include "logic/records.hpp"
#include "support/fake_host.hpp"
#include "support/forms.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using testing::FakeHost;
using testing::parse;

TEST(Json, RoundTripsKeepingKeyOrder)
{
    const char* text = R"({"b":1,"a":[true,false,null,"x\n\"y\u00e9"],"c":{"d":-2.5}})";
    EXPECT_EQ(parse(text).dump(), R"({"b":1,"a":[true,false,null,"x\n\"yé"],"c":{"d":-2.5}})");
}

TEST(Json, NestedAndSiblingObjectsKeepTheirOwnMembers)
{
    // Members follow a closed inner object at several depths: "g" comes after "a" has closed two
    // levels inside it, so it must land in the outer object and not in the one read last. Empty
    // objects stand both between siblings and at the bottom.
    const char* text = R"([{"a":{"b":1,"c":[{"d":2},{"e":3,"f":{}}]},"g":4},{"h":5},{},{"i":{"j":{"k":[]}},"l":6}])";
    EXPECT_EQ(parse(text).dump(), text);
}

TEST(Json, ObjectsNestedToTheBoundParse)
{
    // The loop opens 128 objects around the number 1, and that many still parse.
    std::string text;
    for (int i = 0; i < 128; ++i)
        text += R"({"k":)";
    text += "1";
    text += std::string(128, '}');
    EXPECT_EQ(parse(text).dump(), text);
    // One more object around the same text makes 129 levels, which must be refused. The two checks
    // together pin the bound exactly, so a change of one in either direction fails here.
    EXPECT_FALSE(Json::parse(R"({"k":)" + text + "}").ok());
}

TEST(Json, SurrogatePairsDecodeToOneCodePoint)
{
    // The halves combine as 0x10000 + (0x3D << 10) + 0x111 = 0x1F511, which takes four bytes in
    // UTF-8. Encoding each half by itself would give six bytes that are not valid UTF-8.
    EXPECT_EQ(parse(R"("\ud83d\udd11")").as_string(), "\xF0\x9F\x94\x91");
}

// Strings are read eight bytes at a time up to their first quote, backslash or control
// character: every such stop, and multibyte text before it, at every place in and across words.
TEST(Json, EveryPlaceOfAStringsEndEscapeOrControlCharacterIsFound)
{
    // The literal is split after \xA9 because a hex escape takes as many hex digits as follow, and
    // the d, e and f of "defgh" would be read as part of it.
    const std::string lead = "abc\xC3\xA9" "defgh\xE2\x82\xAC" " ijklmnopqrst"; // 26 bytes, over three words
    // The end is included, so the stop also falls right after the last byte. Some cuts split a
    // multibyte character: at 4 the head is "abc" and the first byte of é, and the parser is
    // expected to hand those bytes back unchanged.
    for (std::size_t at = 0; at <= lead.size(); ++at) {
        SCOPED_TRACE(at);
        const std::string head = lead.substr(0, at);
        const std::string tail = "xyz0123456789";
        EXPECT_EQ(parse("\"" + head + "\"").as_string(), head);
        EXPECT_EQ(parse("\"" + head + "\\\"" + tail + "\"").as_string(), head + "\"" + tail);
        EXPECT_EQ(parse("\"" + head + "\\n" + tail + "\"").as_string(), head + "\n" + tail);
        EXPECT_EQ(parse("\"" + head + "\\u00e9" + tail + "\"").as_string(), head + "\xC3\xA9" + tail);
        // Raw control characters are refused although their escaped forms are accepted. \x1f is
        // the last value below the space, so it guards the upper edge of the range.
        for (char control : {'\n', '\x01', '\x1f'})
            EXPECT_FALSE(Json::parse("\"" + head + control + tail + "\"").ok()) << int(control);
        // Without a closing quote the search runs into the end of the input, at a different offset
        // within a word on each pass, and has to report failure there.
        EXPECT_FALSE(Json::parse("\"" + head + tail).ok()) << "unterminated";
        // The backslash is the last byte, so the character it should escape does not exist and the
        // parser has to check for the end before reading it.
        EXPECT_FALSE(Json::parse("\"" + head + "\\").ok()) << "a lone backslash at the end";
    }
}

TEST(Json, RejectsBrokenDocuments)
{
    // Among these are a comma before a closing bracket or brace, a literal cut short, and "1 2",
    // where a complete value is followed by more text: parsing must use up the whole input, not
    // stop at the first value.
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "tru", "\"open", "1 2", "{\"a\":1,}"}) {
        EXPECT_FALSE(Json::parse(bad).ok()) << bad;
    }
}

// dump() takes its room once from dumped_size(): a size too small would let the text grow and
// leave copies of an argument object's password in freed memory.
TEST(Json, TheDumpedSizeIsTheTextsLength)
{
    const char* texts[] = {
        R"(null)",
        R"(true)",
        R"(false)",
        R"(0)",
        R"(-12.5)",
        R"(1e300)",
        R"("")",
        R"("a\"b\\c\n\r\t\b\f\u0001\u001f")",
        R"("é🔑")",
        R"([])",
        R"({})",
        R"([1,[2,[3]],{"a":null}])",
        R"({"path":"/home/u/a.kdbx","password":"p\"w\u0000","key_file":null,"n":[true,false]})",
    };
    // The comparison is for equality, so an estimate that is merely large enough fails too. Sizes
    // are in bytes: é, which dump() writes raw, counts as two.
    for (const char* text : texts) {
        Json j = parse(text);
        EXPECT_EQ(j.dumped_size(), j.dump().size()) << text;
    }
}

TEST(Json, BoundsNesting)
{
    // The brackets balance, so depth is the one reason to refuse this text. It covers lists, where
    // the earlier bound test covers objects.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    EXPECT_FALSE(Json::parse(deep).ok());
}

TEST(Decode, NamesTheMissingOrWrongField)
{
    // Nested fields are named by a dotted path such as `status.open`. A wrong type at the top has
    // no path, so that message leaves the "at" part out.
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"offer_unlock":true})", "missing field `status`"},
        {R"({"status":{"open":"yes"},"offer_unlock":true})",
         "invalid type at `status.open`: expected a boolean, found a string"},
        {R"([])", "invalid type: expected an object, found a list"},
    };
    for (const auto& c : cases) {
        auto r = decode_as<Opened>(parse(c.json));
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_EQ(r.error(), c.message);
    }
}

TEST(Decode, ListsNameTheItem)
{
    // The item index counts from zero, so the second field is fields[1]. The number 1 is not
    // accepted as true.
    auto r = decode_as<EntryView>(parse(
        R"({"id":"e","title":"t","fields":[{"name":"A","protected":false},{"name":"B","protected":1}],"times":{}})"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid type at `fields[1].protected`: expected a boolean, found a number");
}

TEST(Decode, TaggedRecords)
{
    // The tag picks the variant, and an unlisted tag is an error that quotes the value and the
    // tag's key.
    auto u = decode_as<UnlockState>(parse(R"({"state":"unavailable","reason":"no prompt","on":true})"));
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u->state, "unavailable");
    EXPECT_EQ(u->reason, "no prompt");
    EXPECT_TRUE(u->on);
    auto bad = decode_as<UnlockState>(parse(R"({"state":"maybe"})"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "unknown variant `maybe` of `state`");
    auto o = decode_as<UnlockOutcome>(parse(R"({"outcome":"key_cleared","password_changed":true})"));
    ASSERT_TRUE(o.ok());
    EXPECT_TRUE(o->password_changed);
    // The event is flat: `path` sits beside the status members in one object, yet decodes into an
    // outer record with an inner `status`. The last check shows that a valid state without a path
    // is still refused.
    auto s = decode_as<StatusEvent>(parse(R"({"path":"/a.kdbx","state":"error","message":"boom"})"));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->status.message, "boom");
    EXPECT_FALSE(decode_as<StatusEvent>(parse(R"({"state":"idle"})")).ok());
}

TEST(Decode, ConfigKeepsTheWholeSettings)
{
    // Two members are lifted into typed fields while the settings object is also kept as it came.
    // lock_after_secs is read back from there, so a setting without a typed field is not lost.
    auto c = decode_as<Config>(parse(R"({"settings":{"lock_after_secs":300,"password_check_days":0,"entry_sort":"modified"},"database":[]})"));
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->password_check_days, 0u);
    EXPECT_EQ(c->entry_sort, "modified");
    EXPECT_EQ(c->settings.find("lock_after_secs")->as_number(), 300);
}

TEST(Bridge, DescribesRejections)
{
    // A rejection that is a plain string is shown without quotes, another JSON value is shown as
    // its dumped text, and no value at all gets a fixed phrase.
    EXPECT_EQ(describe(Json("wrong password or key file")), "wrong password or key file");
    EXPECT_EQ(describe(parse(R"({"code":3})")), R"({"code":3})");
    EXPECT_EQ(describe(std::nullopt), "unknown error");
}

TEST(Bridge, AReplyThatDoesNotDecodeNamesTheCommand)
{
    FakeHost host;
    std::optional<std::string> error;
    // A reply that arrives but does not fit the record reaches the same callback as an error,
    // prefixed with the command name.
    call<VaultStatus>(host, "vault_status", Json::object(), [&](Outcome<VaultStatus> r) {
        if (!r)
            error = r.error();
    });
    host.reply("vault_status", parse(R"({"open":1})"));
    EXPECT_EQ(error, "vault_status: invalid type at `open`: expected a boolean, found a number");
}

TEST(Bridge, PayloadsThatDoNotDecodeGoToTheConsole)
{
    FakeHost host;
    int seen = 0;
    on_payload<StatusEvent>(host, "sync-status", [&](StatusEvent) { ++seen; });
    // This payload has no path, so the handler is skipped and one console line takes its place.
    // The subscription survives: the well-formed event sent later still gets through.
    host.emit("sync-status", parse(R"({"state":"syncing"})"));
    EXPECT_EQ(seen, 0);
    ASSERT_EQ(host.console.size(), 1u);
    EXPECT_EQ(host.console[0], "sync-status: missing field `path`");
    host.emit("sync-status", parse(R"({"path":"/a","state":"syncing"})"));
    EXPECT_EQ(seen, 1);
}

TEST(Bridge, ASubscriptionCancelledBeforeItsRegistrationNeverRuns)
{
    FakeHost host;
    // The host keeps back the completion of each registration, so cancel() runs while the listener
    // is not yet confirmed. Finishing afterwards must leave no listener behind, which the count of
    // zero checks separately from the handler not running.
    host.hold_registrations = true;
    int seen = 0;
    auto sub = Subscription::listen_payload<std::string>(host, "menu-action", [&](std::string) { ++seen; });
    sub->cancel();
    for (auto& finish : host.held_registrations)
        finish();
    host.emit("menu-action", Json("about"));
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(host.listeners("menu-action"), 0u);
}

TEST(Format, Sizes)
{
    // 1024 is the first value shown with a unit above bytes and with a decimal: 1536 / 1024 = 1.5,
    // and 1572864 / 1048576 = 1.5.
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1572864, "1.5 MB"}};
    for (const auto& c : cases)
        EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// Exact halves of a tenth round up (1280 bytes are exactly 1.25 KB); just below a half rounds down.
TEST(Format, SizesRoundExactHalvesUp)
{
    // The unit is chosen before rounding, so 1048575 stays in KB and reads 1024.0. MB is the
    // largest unit: 5 << 40 bytes are 5 * 2^20 = 5242880 MB. Both functions must round alike and
    // differ in the suffix alone.
    struct Case {
        std::uint64_t bytes;
        const char* size;
        const char* text;
    } cases[] = {
        {1280, "1.3 KB", "1.3 KiB"},          // 1.25
        {1279, "1.2 KB", "1.2 KiB"},          // 1.249
        {1792, "1.8 KB", "1.8 KiB"},          // 1.75
        {2304, "2.3 KB", "2.3 KiB"},          // 2.25: printf would give 2.2
        {1048575, "1024.0 KB", "1024.0 KiB"}, // just under a MiB
        {1048576, "1.0 MB", "1.0 MiB"},
        {1310720, "1.3 MB", "1.3 MiB"},       // 1.25
        {2359296, "2.3 MB", "2.3 MiB"},       // 2.25
        {2359295, "2.2 MB", "2.2 MiB"},
        {5ull << 40, "5242880.0 MB", "5242880.0 MiB"},
        {1023, "1023 B", "1023 B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_size(c.bytes), c.size) << c.bytes;
        EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
    }
}

TEST(Format, FileNames)
{
    // A trailing slash is ignored, and the root stays "/" instead of becoming empty. The stem
    // loses just the last extension, and a leading dot does not start one, so ".hidden" stays
    // whole.
    struct Case {
        const char* path;
        const char* name;
        const char* stem;
    } cases[] = {
        {"/home/u/db.kdbx", "db.kdbx", "db"},
        {"/", "/", "/"},
        {"db.tar.kdbx", "db.tar.kdbx", "db.tar"},
        {"/home/u/.hidden", ".hidden", ".hidden"},
        {"/home/u/dir/", "dir", "dir"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_name(c.path), c.name) << c.path;
        EXPECT_EQ(file_stem(c.path), c.stem) << c.path;
    }
}

TEST(Format, FillAndTrim)
{
    EXPECT_EQ(fill("{} result{}", {"2", plural(2)}), "2 results");
    EXPECT_EQ(fill("{} result{}", {"1", plural(1)}), "1 result");
    EXPECT_EQ(trim("  a b \t"), "a b");
    EXPECT_EQ(trim("   "), "");
    // Trimming goes beyond ASCII: C2 A0 is the no-break space and E3 80 80 the ideographic space,
    // and both have to be removed as whole characters.
    EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");
}

TEST(Icons, EveryIndexDrawsItsGlyphAndOthersDrawTheKey)
{
    EXPECT_EQ(icon_names.size(), 69u);
    for (std::size_t i = 0; i < icon_count; ++i)
        EXPECT_FALSE(icon_bodies[i].empty()) << icon_names[i].kdbx;
    // Spot checks tie positions to names, so an icon inserted or moved in the table shows up even
    // when the total stays the same.
    EXPECT_EQ(icon_names[0].kdbx, "Key");
    EXPECT_EQ(icon_names[43].kdbx, "TrashBin");
    EXPECT_EQ(icon_names[48].kdbx, "Folder");
    EXPECT_EQ(icon_names[68].kdbx, "BlackBerry");
    const std::string key = icon(0);
    // 69 is the first index past the table, whose last is 68. It, a negative index and no index at
    // all fall back to icon 0.
    EXPECT_EQ(icon(69), key);
    EXPECT_EQ(icon(-1), key);
    EXPECT_EQ(icon(std::nullopt), key);
    EXPECT_NE(icon(48), key);
    // rfind with a start position of 0 can match nowhere but at the front, so this is a prefix
    // test.
    EXPECT_EQ(key.rfind("<svg class=\"icon\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" "
                        "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\">",
                        0),
              0u);
    EXPECT_EQ(key.substr(key.size() - 6), "</svg>");
}

TEST(Groups, FindAndUnderBin)
{
    auto root = decode_as<GroupNode>(parse(R"({"id":"r","name":"Root","children":[
        {"id":"a","name":"A","children":[{"id":"a1","name":"A1"}]},
        {"id":"bin","name":"Bin","is_recycle_bin":true,"children":[{"id":"old","name":"Old"}]}]})"));
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(find_group(*root, "a1")->name, "A1");
    EXPECT_EQ(find_group(*root, "zz"), nullptr);
    EXPECT_FALSE(under_bin(*root, "a1"));
    // The bin counts as being under itself, as do its descendants. The root does not, although it
    // contains the bin.
    EXPECT_TRUE(under_bin(*root, "bin"));
    EXPECT_TRUE(under_bin(*root, "old"));
    EXPECT_FALSE(under_bin(*root, "r"));
}

} // namespace
} // namespace tarnwick::ui
