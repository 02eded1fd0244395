// The entry list's rows read straight from the reply's text: the same records, and the same
// failures, as the record decoders make from a tree of values.
#include "logic/bridge.hpp"
#include "logic/entry_rows.hpp"
#include "support/fake_host.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

// Every row's record, as the list hands them out one at a time.
std::vector<EntrySummary> records(const EntryRows& rows)
{
    std::vector<EntrySummary> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back(rows.summary(i));
    return out;
}

Outcome<std::vector<EntrySummary>> decoded_rows(std::string_view text)
{
    auto json = Json::parse(text);
    if (!json)
        return Failure{json.error()};
    return decode_as<std::vector<EntrySummary>>(*json);
}

TEST(EntryRows, ReadTheSameRecordsAsTheDecoders)
{
    const char* cases[] = {
        "[]",
        " [ ] ",
        R"([{"id":"e1","group_id":"g","title":"Bank","username":"alice","url":"https://b.example","icon":12,
             "tags":["money","x"],"expired":true,"has_totp":true,"has_password":true,"has_passkey":true,
             "created":"2026-01-01T00:00:00Z","modified":"2026-01-02T00:00:00Z"}])",
        // Absent and null optional members; members in another order; keys the page does not know,
        // with values of every kind.
        R"([{"title":"","group_id":"g","id":"e2"},
            {"id":"e3","group_id":"g","title":"T","username":null,"url":null,"icon":null,"tags":null,
             "expired":null,"created":null,"later":{"a":[1,{"b":null}],"c":"}"},"n":-1.5e3,"f":false}])",
        // Escapes, characters beyond ASCII and a surrogate pair; an empty text kept apart from none.
        R"([{"id":"e\"4\\","group_id":"g\/h","title":"Caf\u00e9 \ud83d\ude00 \u20ac \n\t","username":"",
             "url":"\u0000x","tags":["",""]}])",
        // A key met twice: the first counts.
        R"([{"id":"e5","group_id":"g","title":"first","title":"second","icon":-3}])",
    };
    for (const char* text : cases) {
        auto want = decoded_rows(text);
        ASSERT_TRUE(want) << text << ": " << want.error();
        auto rows = EntryRows::read(text);
        ASSERT_TRUE(rows) << text << ": " << rows.error();
        EXPECT_EQ(records(*rows), *want) << text;
    }
}

TEST(EntryRows, TheListReadsEachRowsPartsInPlace)
{
    auto rows = EntryRows::read(R"([{"id":"a","group_id":"g","title":"A","username":"u","icon":3,"expired":true},
                                    {"id":"b","group_id":"h","title":"B","url":"","has_totp":true}])");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows->id(1), "b");
    EXPECT_EQ(rows->group_id(1), "h");
    EXPECT_EQ(rows->title(0), "A");
    EXPECT_EQ(rows->username(0), "u");
    EXPECT_EQ(rows->username(1), std::nullopt);
    EXPECT_EQ(rows->url(1), "");
    EXPECT_EQ(rows->icon(0), 3);
    EXPECT_EQ(rows->icon(1), std::nullopt);
    EXPECT_TRUE(rows->expired(0));
    EXPECT_FALSE(rows->expired(1));
    EXPECT_FALSE(rows->has_totp(0));
    EXPECT_TRUE(rows->has_totp(1));
    EXPECT_EQ(rows->find("b"), 1u);
    EXPECT_EQ(rows->find("a"), 0u);
    EXPECT_EQ(rows->find("c"), std::nullopt);
    EXPECT_EQ(rows->find(""), std::nullopt);
}

TEST(EntryRows, ARecordThatDoesNotDecodeFailsAsTheDecodersSay)
{
    const char* cases[] = {
        "null",
        R"("rows")",
        "[1]",
        R"([{"id":"e","group_id":"g","title":"t"},[]])",
        R"([{"group_id":"g","title":"t"}])",
        R"([{"id":"e","title":"t"}])",
        R"([{"id":"e","group_id":"g"}])",
        R"([{"id":null,"group_id":"g","title":"t"}])",
        R"([{"id":"e","group_id":"g","title":7}])",
        R"([{"id":"e","group_id":"g","title":"t","username":false}])",
        R"([{"id":"e","group_id":"g","title":"t","icon":"3"}])",
        R"([{"id":"e","group_id":"g","title":"t","icon":2.5}])",
        R"([{"id":"e","group_id":"g","title":"t","tags":"a"}])",
        R"([{"id":"e","group_id":"g","title":"t","tags":["a",1]}])",
        R"([{"id":"e","group_id":"g","title":"t","expired":"yes"}])",
        R"([{"id":"e","group_id":"g","title":"t","created":{}}])",
        R"([{"id":"e","group_id":"g","title":"t"},{"id":"f","group_id":"g","title":"u","has_totp":1}])",
    };
    for (const char* text : cases) {
        auto want = decoded_rows(text);
        ASSERT_FALSE(want) << text;
        auto rows = EntryRows::read(text);
        ASSERT_FALSE(rows) << text;
        EXPECT_EQ(rows.error(), want.error()) << text;
    }
}

// A window of a long list: the rows before and after it are known by their place, and later
// windows of the same list fill them in.
TEST(EntryRows, AWindowHoldsItsRowsInTheirPlacesAndLaterWindowsAddTheirs)
{
    auto rows = EntryRows::read(R"({"total":6,"first":2,"rows":[{"id":"c","group_id":"g","title":"C","tags":["t"]},
                                                                {"id":"d","group_id":"g","title":"D"}]})");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->size(), 6u);
    EXPECT_FALSE(rows->loaded(1));
    EXPECT_TRUE(rows->loaded(2));
    EXPECT_TRUE(rows->loaded(2, 4));
    EXPECT_FALSE(rows->loaded(0, 3));
    EXPECT_FALSE(rows->loaded(6));
    EXPECT_EQ(rows->title(3), "D");
    EXPECT_EQ(rows->find("c"), 2u);
    EXPECT_EQ(rows->find(""), std::nullopt); // a row not come has no id to be found by
    // Members in any order, and one the page does not know.
    auto later = EntryRows::read(R"({"rows":[{"id":"e","group_id":"g","title":"E","tags":["u","v"]},
                                             {"id":"f","group_id":"h","title":"F","username":"bob"}],
                                     "more":[1],"first":4,"total":6})");
    ASSERT_TRUE(later) << later.error();
    ASSERT_TRUE(rows->add(*later));
    EXPECT_TRUE(rows->loaded(2, 6));
    EXPECT_EQ(rows->summary(2).tags, (std::vector<std::string>{"t"}));
    EXPECT_EQ(rows->summary(4).tags, (std::vector<std::string>{"u", "v"}));
    EXPECT_EQ(rows->username(5), "bob");
    EXPECT_EQ(rows->group_id(5), "h");
    EXPECT_EQ(rows->find("f"), 5u);
    // A window of a list that is no longer as long is refused whole.
    auto shorter = EntryRows::read(R"({"total":5,"first":0,"rows":[{"id":"x","group_id":"g","title":"X"}]})");
    ASSERT_TRUE(shorter);
    EXPECT_FALSE(rows->add(*shorter));
    EXPECT_FALSE(rows->loaded(0));
    // A whole list is a window of every row.
    auto whole = EntryRows::read(R"([{"id":"a","group_id":"g","title":"A"}])");
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->loaded(0, 1));
}

TEST(EntryRows, AWindowThatDoesNotAddUpIsRefused)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"{}", "missing field `total`"},
        {R"({"total":3,"rows":[]})", "missing field `first`"},
        {R"({"total":3,"first":0})", "missing field `rows`"},
        {R"({"total":1,"first":0,"rows":[{"id":"a","group_id":"g","title":"A"},{"id":"b","group_id":"g","title":"B"}]})",
         "the window's rows run past the list's end: 2 from 0 of 1"},
        {R"({"total":3,"first":4,"rows":[]})", "the window's rows run past the list's end: 0 from 4 of 3"},
        {R"({"total":-1,"first":0,"rows":[]})", "invalid type at `total`: expected a count of rows, found a number"},
        {R"({"total":2.5,"first":0,"rows":[]})", "invalid type at `total`: expected a count of rows, found a number"},
        {R"({"total":"3","first":0,"rows":[]})", "invalid type at `total`: expected a whole number, found a string"},
        {R"({"total":3,"first":0,"rows":{}})", "invalid type: expected a list, found an object"},
        {R"({"total":3,"first":0,"rows":[{"id":"a","group_id":"g"}]})", "missing field `[0].title`"},
    };
    for (const auto& c : cases) {
        auto rows = EntryRows::read(c.text);
        ASSERT_FALSE(rows) << c.text;
        EXPECT_EQ(rows.error(), c.error) << c.text;
    }
    auto broken = EntryRows::read(R"({"total":3,"first":0,"rows":[])");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find(" at offset "), std::string::npos) << broken.error();
}

TEST(EntryRows, TextThatIsNoJsonFailsWithItsPlace)
{
    const char* cases[] = {
        "", "[", "[{", R"([{"id":"e")", R"([{"id":"e",}])", R"([{"id":"e"}] x)", R"([{"id":"e\q"}])",
        R"([{"id":"e","x":tru}])", R"([{"id":"e","x":[1,}])",
        // A record that does not decode before the text breaks: the text's fault is the one told.
        R"([{"id":1},{"id":"e")",
    };
    for (const char* text : cases) {
        ASSERT_FALSE(Json::parse(text)) << text;
        auto rows = EntryRows::read(text);
        ASSERT_FALSE(rows) << text;
        EXPECT_NE(rows.error().find(" at offset "), std::string::npos) << text << ": " << rows.error();
    }
}

TEST(EntryRows, TheBridgeReadsThemFromTheReplyAndNamesTheCommandOnAFailure)
{
    testing::FakeHost host;
    std::optional<Outcome<EntryRows>> got;
    auto keep = [&](Outcome<EntryRows> r) { got.emplace(std::move(r)); };
    call_text<EntryRows>(host, "entries", Json::object({{"group", "g"}}), keep);
    EXPECT_EQ(host.pending("entries").args.dump(), R"({"group":"g"})");
    host.reply("entries", *Json::parse(R"([{"id":"e","group_id":"g","title":"t"}])"));
    ASSERT_TRUE(got && *got) << (got ? got->error() : "no answer");
    EXPECT_EQ((*got)->title(0), "t");
    call_text<EntryRows>(host, "search", Json::object({{"query", "q"}}), keep);
    host.reply("search", *Json::parse(R"([{"id":"e"}])"));
    ASSERT_TRUE(got && !*got);
    EXPECT_EQ(got->error(), "search: missing field `[0].group_id`");
    call_text<EntryRows>(host, "search", Json::object({{"query", "q"}}), keep);
    host.reject("search", Json("the vault is locked"));
    ASSERT_TRUE(got && !*got);
    EXPECT_EQ(got->error(), "the vault is locked");
}

} // namespace
} // namespace tarnwick::ui
