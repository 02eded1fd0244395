/*
 * Feeds JSON text from memory to read_1pux_export and checks the items it returns or the exact
 * text of its error. The helpers build one item, wrap it into a whole document and flatten the
 * resulting credentials into comparable tuples. Two kinds of outcome run through the tests. Broken
 * JSON, a missing accounts array, or too much size, depth or number refuses the whole document,
 * while an odd value further down is passed over or leaves its field empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "import/export/export_reader.hpp"
#include "support/byte_text.hpp"
#include "support/export_fixture.hpp"

namespace tarnwick::imports {
namespace {

using nlohmann::json;
using testing::export_item;
using testing::ExportFile;

// The reader drops items without a file, so tests about other parts give their item this one to
// keep it. Its three bytes are the size of 3 checked further down.
const ExportFile scan{"d1", "scan.pdf", "PDF"};

using testing::byte_span;

// Takes the bare items and lets export_data put the outer layers around them, so each call goes
// through the whole reader. After an error the result is an empty vector, on which the callers'
// count checks fail.
std::vector<ExportItem> read_items(const json& items)
{
    const std::string data = testing::export_data(items);
    auto read = read_1pux_export(byte_span(data));
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
    return read ? std::move(*read) : std::vector<ExportItem>{};
}

std::string read_error(const std::string& data)
{
    auto read = read_1pux_export(byte_span(data));
    EXPECT_FALSE(read.has_value());
    return read ? std::string() : read.error().message();
}

// The one item read from a document holding it.
ExportItem read_one(const json& item)
{
    // The count is checked with EXPECT, since ASSERT works only in functions returning void; an
    // empty item stands in when nothing was read.
    std::vector<ExportItem> items = read_items(json::array({item}));
    EXPECT_EQ(items.size(), 1u);
    return items.empty() ? ExportItem{} : std::move(items.front());
}

// The item's fields of its Custom credential, as (name, value, protected).
std::vector<std::tuple<std::string, std::string, bool>> fields_of(const ExportItem& item)
{
    // The values are copied into strings because callers pass temporaries, as in
    // fields_of(read_one(item)), and a view would outlive its item.
    std::vector<std::tuple<std::string, std::string, bool>> fields;
    for (const ImportCredential& credential : item.item.credentials) {
        // get gives null for a credential of another kind, so logins and notes are left out of the
        // list.
        if (const auto* custom = credential.get<ImportCredential::Custom>()) {
            for (const ImportField& field : custom->fields)
                fields.emplace_back(field.name, std::string(field.value.view()), field.is_protected);
        }
    }
    return fields;
}

// An item whose one extra section holds one field with this value object.
json with_field(const json& value, const json& title = "Field")
{
    // The file keeps the item from being dropped, and the value under test goes into a section of
    // its own after the file's.
    json item = export_item("Item", {scan});
    item["details"]["sections"].push_back({{"fields", json::array({{{"title", title}, {"value", value}}})}});
    return item;
}

TEST(ExportReaderTest, TheDocumentMustHoldAnAccountsArray)
{
    // An empty accounts layer is no fault: the result is a success with no items.
    EXPECT_TRUE(read_items(json::array()).empty());
    EXPECT_EQ(read_error("{\"accounts\":{}}"), "the export's data has no accounts");
    EXPECT_EQ(read_error("[{\"accounts\":[]}]"), "the export's data has no accounts");
    EXPECT_EQ(read_error("{\"vaults\":[]}"), "the export's data has no accounts");
    // The byte is an offset from zero. This text is 15 bytes long and ends where byte 15 would be;
    // in the next one the stray brace is the fourteenth character, so byte 13.
    EXPECT_EQ(read_error("{\"accounts\":[] "), "the export's data is not JSON: the JSON text ends early at byte 15");
    EXPECT_EQ(read_error("{\"accounts\":[}"), "the export's data is not JSON: invalid JSON at byte 13");
    // A repeated key keeps its last value.
    EXPECT_EQ(read_error("{\"accounts\":[],\"accounts\":1}"), "the export's data has no accounts");
}

TEST(ExportReaderTest, ARepeatedLayerKeyKeepsOnlyItsLastValue)
{
    // The documents below are joined as text, because a json object holds a key only once and
    // could not express the repeats.
    const auto title = [](const char* name) { return json(export_item(name, {scan})).dump(); };
    const auto titles = [](const std::vector<ExportItem>& items) {
        std::vector<std::string> out;
        for (const ExportItem& item : items)
            out.push_back(item.item.title);
        return out;
    };
    // In each case A is complete before its key comes again, so items already collected must be
    // given up. The repeat discards only what stood under the same parent: in the second case B
    // replaces A within the first account, while C from the second account stays. A last value of
    // the wrong type, such as an object for items or a string for vaults, leaves that layer empty
    // without an error.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"({"accounts":[{"vaults":[{"items":[)" + title("A") + R"(]}]}],"accounts":[{"vaults":[{"items":[)" +
             title("B") + "]}]}]}",
         {"B"}},
        {R"({"accounts":[{"vaults":[{"items":[)" + title("A") + R"(]}],"vaults":[{"items":[)" + title("B") +
             R"(]}]},{"vaults":[{"items":[)" + title("C") + "]}]}]}",
         {"B", "C"}},
        {R"({"accounts":[{"vaults":[{"items":[)" + title("A") + R"(],"items":[)" + title("B") + "," + title("C") +
             R"(],"name":"v"},{"items":[)" + title("D") + "]}]}]}",
         {"B", "C", "D"}},
        {R"({"accounts":[{"vaults":[{"items":[)" + title("A") + R"(],"items":{}}]}]})", {}},
        {R"({"accounts":[{"vaults":[{"items":[)" + title("A") + R"(]}],"vaults":"none"}]})", {}},
    };
    for (const auto& [data, expected] : cases) {
        auto read = read_1pux_export(byte_span(data));
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(titles(*read), expected) << data;
    }
    // At the top layer a wrong last value is an error, unlike in the two cases before: without an
    // accounts array there is no document to read.
    EXPECT_EQ(read_error(R"({"accounts":[{"vaults":[{"items":[)" + title("A") + R"(]}]}],"accounts":null})"),
              "the export's data has no accounts");
}

TEST(ExportReaderTest, AFaultAfterTheItemsMakesTheDataNoJson)
{
    const std::string data = testing::export_data(json::array({export_item("Kept", {scan})}));
    // Items already read do not save the document. The stray x sits right behind the data, so its
    // offset equals the data's size.
    EXPECT_EQ(read_error(data + "x"), "the export's data is not JSON: invalid JSON at byte " + std::to_string(data.size()));
    std::string deep_item = testing::export_data(json::array({export_item("Deep", {scan})}));
    const std::string nested = std::string(130, '[') + std::string(130, ']');
    // Replacing zero characters inserts the new key in front of categoryUuid, inside the item. The
    // 130 arrays are past 128 by themselves, however deep the item already lies.
    deep_item.replace(deep_item.find("\"categoryUuid\""), 0, "\"deep\":" + nested + ",");
    EXPECT_EQ(read_error(deep_item), "the export's data is not JSON: JSON nested deeper than 128 levels");
}

TEST(ExportReaderTest, DataOf64MiBPassesTheSizeCheckAndOneByteMoreFails)
{
    std::string data = "{\"accounts\":[]}";
    // JSON allows spaces after the value, so padding reaches 64 * 1024 * 1024 bytes exactly and
    // leaves the size as the only thing tested.
    data.resize(67'108'864, ' ');
    auto read = read_1pux_export(byte_span(data));
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_TRUE(read->empty());
    data.push_back(' ');
    EXPECT_EQ(read_error(data), "the export's data is 67108865 bytes, more than 64 MiB");
}

TEST(ExportReaderTest, NestingDeeperThanTheLimitIsRefused)
{
    // The brackets balance, so depth is the only fault here. This nesting lies directly under
    // accounts, where the test before had it inside an item.
    const std::string deep = "{\"accounts\":" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_EQ(read_error(deep), "the export's data is not JSON: JSON nested deeper than 128 levels");
}

TEST(ExportReaderTest, OnlyActiveItemsWithFilesAreKept)
{
    // Four of the five elements are dropped, each for one reason: another state, no state, no
    // file, not an object. A login and notes do not make up for a missing file.
    json archived = export_item("Archived", {scan});
    archived["state"] = "archived";
    json stateless = export_item("No state", {scan});
    stateless.erase("state");
    json no_file = export_item("Login only", {}, {{"notesPlain", "notes"},
                                                  {"loginFields", json::array({{{"designation", "username"},
                                                                                {"value", "u"}}})}});
    const std::vector<ExportItem> items =
        read_items(json::array({archived, stateless, no_file, export_item("Kept", {scan}), "not an object"}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].item.title, "Kept");
}

TEST(ExportReaderTest, MalformedPartsBelowTheAccountsArePassedOver)
{
    const std::string data = testing::export_data(json::array({export_item("Kept", {scan})}));
    // Each layer holds a value of the wrong type before the good one: a number as account, an
    // object as vaults, a number as vault, a string as items, a number as item. The reader must go
    // on to the next sibling each time to reach the last item.
    const std::string odd = R"({"accounts":[1,{"vaults":{}},{"vaults":[2,{"items":"x"},{"items":[3,)" +
                            json(export_item("Also kept", {scan})).dump() + "]}]}]}";
    EXPECT_EQ(read_items(json::array({export_item("Kept", {scan})})).size(), 1u);
    auto read = read_1pux_export(byte_span(odd));
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].item.title, "Also kept");
}

TEST(ExportReaderTest, DocumentAttributesOfAnotherTypeGiveAnEmptyDocument)
{
    // The presence of the key counts, not its value: null still gives one document, with empty
    // texts and size 0, so the item is kept.
    json item = {{"uuid", "u1"}, {"state", "active"}, {"categoryUuid", "006"},
                 {"overview", {{"title", "Passport scan"}}}, {"details", {{"documentAttributes", nullptr}}}};
    const ExportItem read = read_one(item);
    ASSERT_EQ(read.documents.size(), 1u);
    EXPECT_EQ(read.documents[0].document_id, "");
    EXPECT_EQ(read.documents[0].name, "");
    EXPECT_EQ(read.documents[0].size, 0u);
    ASSERT_EQ(read.item.credentials.size(), 1u);
    const auto* custom = read.item.credentials[0].get<ImportCredential::Custom>();
    // With no login, note or field, the item still gets a Custom credential, which carries its
    // kind.
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->kind, "document");
    EXPECT_TRUE(custom->fields.empty());
}

TEST(ExportReaderTest, SectionFilesComeBeforeTheDocumentAttributes)
{
    // The json type sorts its keys, so documentAttributes stands before sections in the text. The
    // documents therefore do not simply follow the order of the text.
    json item = export_item("Item", {}, {{"documentAttributes", {{"documentId", "d2"}, {"fileName", "b/c.txt"},
                                                                  {"decryptedSize", 7}}}});
    // This replaces all sections of the item. In the second value file sorts before string, so the
    // value counts as a file and its string is ignored.
    item["details"]["sections"] = json::array(
        {{{"fields", json::array({{{"value", {{"string", "x"}}}}})}},
         {{"fields", json::array({{{"value", {{"file", testing::file_value(scan)}, {"string", "ignored"}}}}})}}});
    const ExportItem read = read_one(item);
    ASSERT_EQ(read.documents.size(), 2u);
    EXPECT_EQ(read.documents[0].document_id, "d1");
    EXPECT_EQ(read.documents[0].name, "scan.pdf");
    EXPECT_EQ(read.documents[0].size, 3u);
    EXPECT_EQ(read.documents[1].document_id, "d2");
    // The slash became an underscore, so the name holds no path separator.
    EXPECT_EQ(read.documents[1].name, "b_c.txt");
    EXPECT_EQ(read.documents[1].size, 7u);
    // The file field is no field; the string before it is one, named by its (absent) title and id.
    EXPECT_EQ(fields_of(read), (std::vector<std::tuple<std::string, std::string, bool>>{{"", "x", false}}));
}

TEST(ExportReaderTest, AFileWithoutANameTakesItsDocumentIdAndANegativeSizeIsZero)
{
    // A name of blanks counts as none and gives way to the document id, and -5 bytes become 0. As
    // with documentAttributes, a file value of the wrong type still yields a document, only an
    // empty one.
    json item = export_item("Item", {});
    item["details"]["sections"][0]["fields"] =
        json::array({{{"value", {{"file", {{"documentId", "doc-7"}, {"fileName", "  "}, {"decryptedSize", -5}}}}}},
                     {{"value", {{"file", "not an object"}}}}});
    const ExportItem read = read_one(item);
    ASSERT_EQ(read.documents.size(), 2u);
    EXPECT_EQ(read.documents[0].name, "doc-7");
    EXPECT_EQ(read.documents[0].size, 0u);
    EXPECT_EQ(read.documents[1].document_id, "");
    EXPECT_EQ(read.documents[1].name, "");
}

struct ValueCase {
    const char* label;
    json value;
    std::optional<std::string> text;  // none: no field
    bool is_protected = false;
};

// Each value is an object whose first key picks the kind. The json type sorts keys, so in the case
// of two keys concealed comes before date although it is written second; had date decided, the
// text would be 1970-01-01.
TEST(ExportReaderTest, ValueKindsByTheirFirstKey)
{
    // Dates are seconds since 1970 in UTC: 1709251200 is 19783 whole days, which is 2024-03-01. A
    // month is year times 100 plus month, so 202503 splits into 2025 and 03, and a remainder of 0
    // or 13 gives no field. Years past 9999 get a plus sign. In an address street, city, zip and
    // country come ahead of keys such as floor, a and b; empty and non-text parts are left out,
    // and with no part left there is no field.
    const std::vector<ValueCase> cases = {
        {"string", {{"string", "plain"}}, "plain"},
        {"url", {{"url", "https://a.example"}}, "https://a.example"},
        {"email", {{"email", "me@example.com"}}, "me@example.com"},
        {"phone", {{"phone", "+41 1"}}, "+41 1"},
        {"menu", {{"menu", "choice"}}, "choice"},
        {"gender", {{"gender", "f"}}, "f"},
        {"card type", {{"creditCardType", "visa"}}, "visa"},
        {"concealed", {{"concealed", "s3cret"}}, "s3cret", true},
        {"totp", {{"totp", "otpauth://totp/x?secret=AB"}}, "otpauth://totp/x?secret=AB", true},
        {"card number", {{"creditCardNumber", "4111"}}, "4111", true},
        {"ssh key", {{"sshKey", {{"privateKey", "-----BEGIN"}, {"metadata", 1}}}}, "-----BEGIN", true},
        {"ssh key without private key", {{"sshKey", {{"publicKey", "x"}}}}, std::nullopt},
        {"empty text", {{"string", ""}}, std::nullopt},
        {"text of another type", {{"string", 5}}, std::nullopt},
        {"unknown kind", {{"reference", "x"}}, std::nullopt},
        {"empty value", json::object(), std::nullopt},
        {"first key decides", {{"date", 0}, {"concealed", "first"}}, "first", true},
        {"date", {{"date", 1709251200}}, "2024-03-01"},
        {"date before 1970", {{"date", -86400}}, "1969-12-31"},
        {"date in year 10000", {{"date", 253402300800}}, "+10000-01-01"},
        {"date beyond the years", {{"date", 9223372036854775807LL}}, std::nullopt},
        {"date with a fraction", {{"date", 1.5}}, std::nullopt},
        {"month", {{"monthYear", 202503}}, "2025-03"},
        {"month 13", {{"monthYear", 202513}}, std::nullopt},
        {"negative month", {{"monthYear", -202503}}, std::nullopt},
        {"month 0", {{"monthYear", 202500}}, std::nullopt},
        {"month of year 12345", {{"monthYear", 1234512}}, "+12345-12"},
        {"address", {{"address", {{"zip", "1000"}, {"city", "Bern"}, {"street", "Main 1"}, {"floor", "3"}, {"state", ""}}}},
         "Main 1\nBern\n1000\n3"},
        {"address order", {{"address", {{"b", "B"}, {"country", "CH"}, {"a", "A"}, {"level", 2}}}}, "CH\nA\nB"},
        {"empty address", {{"address", {{"zip", 1000}}}}, std::nullopt},
    };
    for (const ValueCase& c : cases) {
        const auto fields = fields_of(read_one(with_field(c.value)));
        // A value that cannot be used must give no field at all, not one with an empty text.
        if (!c.text) {
            EXPECT_TRUE(fields.empty()) << c.label;
            continue;
        }
        ASSERT_EQ(fields.size(), 1u) << c.label;
        EXPECT_EQ(std::get<1>(fields[0]), *c.text) << c.label;
        EXPECT_EQ(std::get<2>(fields[0]), c.is_protected) << c.label;
    }
}

TEST(ExportReaderTest, FieldNamesAreTrimmedTitlesElseIds)
{
    // The first field's title is only blanks, so its id names it; the second has neither and keeps
    // an empty name. The third shows that tabs are trimmed as well and that a usable title wins
    // over the id.
    json item = export_item("Item", {scan});
    item["details"]["sections"].push_back(
        {{"fields", json::array({{{"title", "  "}, {"id", "abc"}, {"value", {{"string", "1"}}}},
                                 {{"value", {{"string", "2"}}}},
                                 {{"title", " PIN\t"}, {"id", "pin"}, {"value", {{"concealed", "3"}}}}})}});
    EXPECT_EQ(fields_of(read_one(item)), (std::vector<std::tuple<std::string, std::string, bool>>{
                                             {"abc", "1", false}, {"", "2", false}, {"PIN", "3", true}}));
}

TEST(ExportReaderTest, TheLoginTakesTheLastFieldOfEachDesignation)
{
    // The last username is empty and still replaces "first", so the login ends up without a
    // username instead of falling back to the earlier one. The designation "other" is ignored.
    json item = export_item("Item", {scan}, {{"loginFields", json::array({
        {{"designation", "username"}, {"value", "first"}},
        {{"designation", "password"}, {"value", "pw"}},
        {{"designation", "username"}, {"value", ""}},
        {{"designation", "other"}, {"value", "x"}},
    })}, {"notesPlain", "my notes"}});
    const ExportItem read = read_one(item);
    ASSERT_EQ(read.item.credentials.size(), 2u);  // the login and the note; no fields, so no Custom
    const auto* login = read.item.credentials[0].get<ImportCredential::Login>();
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->username.has_value());
    ASSERT_TRUE(login->password.has_value());
    EXPECT_EQ(login->password->view(), "pw");
    const auto* note = read.item.credentials[1].get<ImportCredential::Note>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text.view(), "my notes");
}

TEST(ExportReaderTest, CredentialsComeAsLoginNoteCustom)
{
    // The fields are what brings in the Custom credential here, since the item also has a login
    // and a note.
    json item = with_field({{"string", "value"}});
    item["details"]["loginFields"] = json::array({{{"designation", "username"}, {"value", "me"}}});
    item["details"]["notesPlain"] = "n";
    item["categoryUuid"] = "112";
    const ExportItem read = read_one(item);
    ASSERT_EQ(read.item.credentials.size(), 3u);
    EXPECT_NE(read.item.credentials[0].get<ImportCredential::Login>(), nullptr);
    EXPECT_NE(read.item.credentials[1].get<ImportCredential::Note>(), nullptr);
    const auto* custom = read.item.credentials[2].get<ImportCredential::Custom>();
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->kind, "api_key");
}

TEST(ExportReaderTest, CategoriesNameTheKind)
{
    // An unlisted code, a number and null all fall back to "item" instead of failing. The items
    // hold nothing but a file, so their single credential is the Custom one.
    const std::vector<std::pair<json, std::string>> cases = {
        {"001", "login"},  {"002", "card"},     {"003", "note"},    {"004", "identity"}, {"006", "document"},
        {"103", "driver_license"}, {"106", "passport"}, {"112", "api_key"}, {"114", "ssh_key"},
        {"005", "item"},   {1, "item"},         {nullptr, "item"},
    };
    for (const auto& [uuid, kind] : cases) {
        json item = export_item("Item", {scan});
        item["categoryUuid"] = uuid;
        const ExportItem read = read_one(item);
        ASSERT_EQ(read.item.credentials.size(), 1u);
        EXPECT_EQ(read.item.credentials[0].get<ImportCredential::Custom>()->kind, kind) << uuid.dump();
    }
}

TEST(ExportReaderTest, OverviewAndItemFields)
{
    // The reader keeps the blanks around the title; only field names are trimmed at this stage.
    json item = export_item("  Bank  ", {scan});
    item["uuid"] = "abc123";
    item["overview"]["subtitle"] = "me@bank";
    item["overview"]["url"] = "u1";
    // u1 stands in both url and urls and is listed once. Empty, missing and non-object entries are
    // dropped.
    item["overview"]["urls"] = json::array({{{"url", "u1"}}, {{"url", "u2"}}, {{"url", ""}}, {{"label", "x"}}, 5});
    // Tags are treated more loosely than URLs: repeats and empty texts stay, and only the number
    // goes.
    item["overview"]["tags"] = json::array({"a", "", "a", 3, "b"});
    // Zero is a real time and not a sign for none; -1 is the second before it.
    item["createdAt"] = 0;
    item["updatedAt"] = -1;
    const ExportItem read = read_one(item);
    EXPECT_EQ(read.item.id, "abc123");
    EXPECT_EQ(read.item.title, "  Bank  ");
    EXPECT_EQ(read.item.subtitle, "me@bank");
    EXPECT_EQ(read.item.urls, (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(read.item.tags, (std::vector<std::string>{"a", "", "a", "b"}));
    EXPECT_EQ(read.item.created, "1970-01-01T00:00:00Z");
    EXPECT_EQ(read.item.modified, "1969-12-31T23:59:59Z");
    EXPECT_TRUE(read.item.android_apps.empty());

    // Absent id and title become empty texts, while an empty subtitle becomes none. A time written
    // as 1.0 is no integer and is dropped, although its value is whole.
    json bare = {{"state", "active"}, {"details", {{"documentAttributes", testing::file_value(scan)}}},
                 {"overview", {{"subtitle", ""}}}, {"createdAt", 1.0}, {"updatedAt", 253402300800}};
    const ExportItem plain = read_one(bare);
    EXPECT_EQ(plain.item.id, "");
    EXPECT_EQ(plain.item.title, "");
    EXPECT_FALSE(plain.item.subtitle.has_value());
    EXPECT_FALSE(plain.item.created.has_value());
    EXPECT_EQ(plain.item.modified, "+10000-01-01T00:00:00Z");
}

TEST(ExportReaderTest, FavouritesAreNonZeroIntegers)
{
    // The largest unsigned 64-bit number does not fit a signed one and counts as no favourite.
    // Negative numbers do count, so the test is not "greater than zero".
    const std::vector<std::pair<json, bool>> cases = {
        {0, false}, {1.5, false}, {json(18446744073709551615ULL), false}, {"1", false}, {-1, true}, {3, true}};
    for (const auto& [index, favorite] : cases) {
        json item = export_item("Item", {scan});
        item["favIndex"] = index;
        EXPECT_EQ(read_one(item).item.favorite, favorite) << index.dump();
    }
}

TEST(ExportReaderTest, TwentyThousandItemsPassAndOneMoreFails)
{
    // The items hold only what keeps them in: the active state and a documentAttributes key, whose
    // null still counts as a file.
    json items = json::array();
    for (int i = 0; i < 20'000; ++i)
        items.push_back({{"state", "active"}, {"details", {{"documentAttributes", nullptr}}}});
    EXPECT_EQ(read_items(items).size(), 20'000u);
    items.push_back({{"state", "active"}, {"details", {{"documentAttributes", nullptr}}}});
    // One item too many refuses the whole export; the list is not cut at 20000.
    EXPECT_EQ(read_error(testing::export_data(items)), "more than 20000 items with files");
}

}  // namespace
}  // namespace tarnwick::imports
