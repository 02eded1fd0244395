// The whole document into a Database: pools, Meta, deletion records, the tree with the file's own
// ids, and protected values decrypted in the fixed order of the inner stream.

#include <gtest/gtest.h>

#include "format/compression/compression.hpp"
#include "format/xml_db/document.hpp"
#include "format/xml_db/parse_document.hpp"
#include "format/xml_db/timestamp.hpp"
#include "support/bytes.hpp"
#include "support/large_gzip.hpp"
#include "support/model_invariants.hpp"
#include "support/xml_support.hpp"
#include "util/base64.hpp"

namespace kdbxmill::xml_db {
namespace {

using kdbxmill::testing::document;
using kdbxmill::testing::protect;
using kdbxmill::testing::RecordingCipher;

// Base64 of sixteen equal bytes. uuid_filled_with builds the model's id from the same bytes, so a
// number such as 7 names one id both in the XML and in the assertions.
std::string b64(std::uint8_t fill)
{
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(fill);
    return base64_encode(bytes);
}

Uuid uuid_filled_with(std::uint8_t fill)
{
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(fill);
    return Uuid::from_bytes(bytes);
}

std::string uuid_element(std::uint8_t fill)
{
    return "<UUID>" + b64(fill) + "</UUID>";
}

// The UUID comes first and the body follows as given. The order of parts in the body is thus the
// caller's choice, which matters in the tests about the stream.
std::string entry_xml(std::uint8_t fill, std::string_view body = {})
{
    return "<Entry>" + uuid_element(fill) + std::string(body) + "</Entry>";
}

// Every group built here is named g, so tests tell groups apart by their ids.
std::string group_xml(std::uint8_t fill, std::string_view body = {})
{
    return "<Group>" + uuid_element(fill) + "<Name>g</Name>" + std::string(body) + "</Group>";
}

// The text goes in as it is, without escaping or encryption. For a protected value the caller must
// pass what protect returned, and the flag just adds the attribute.
std::string string_xml(std::string_view key, std::string_view text, bool is_protected = false)
{
    return "<String><Key>" + std::string(key) + "</Key><Value" + (is_protected ? " Protected=\"True\"" : "") + ">" +
           std::string(text) + "</Value></String>";
}

// 0xAA is far from the small fills used for other groups, so the root's id collides with another
// when a test asks for it.
const std::string root_head = uuid_element(0xAA) + "<Name>Root</Name>";

// The cipher belongs to the caller, who can set it to fail beforehand and look at its calls
// afterwards, even when the read fails.
Result<Database, XmlParseError> parse(const std::string& xml, Cipher& cipher, std::vector<AttachmentData> inner = {})
{
    return xml_parse_document(xml, std::move(inner), cipher);
}

Database parsed(const std::string& xml, std::vector<AttachmentData> inner = {})
{
    // The cipher is new for each document, so its stream starts at the beginning. Values protected
    // by a separate writer come out right if the reader spends the stream in the writer's order.
    RecordingCipher cipher;
    auto db = parse(xml, cipher, std::move(inner));
    EXPECT_TRUE(db) << (db ? "" : db.error().message());
    // A function that returns a value can't use ASSERT, so a failed read is recorded above and an
    // empty database handed back. Without this, the dereference below would act on a result that
    // holds an error.
    if (!db)
        return Database(DatabaseConfig{}, GroupId{}, kdbxmill::system_clock());
    // Checked for each document read through this helper, so tests that look at a single field
    // also cover the links between parts of the model.
    EXPECT_TRUE(model_invariants_hold(*db));
    return std::move(*db);
}

// A successful read is spelled "ok", which lets one table hold both good and bad documents.
std::string fault(const std::string& xml)
{
    RecordingCipher cipher;
    const auto db = parse(xml, cipher);
    return db ? "ok" : db.error().message();
}

const Entry& entry_in(const Database& db, std::uint8_t fill)
{
    // at throws when the id is missing, so a lost entry fails the test instead of yielding a
    // default one.
    return db.entries.at(EntryId{uuid_filled_with(fill)});
}

TEST(XmlParseDocument, SparseGroupAndEntryGetTheModelDefaults)
{
    // The group and the entry carry nothing but what is required, so each value checked below is a
    // default supplied by the conversion and not by the file.
    const Database db = parsed(document(root_head + group_xml(1, entry_xml(2))));
    EXPECT_EQ(db.root, GroupId{uuid_filled_with(0xAA)});
    const Group& root = db.groups.at(db.root);
    EXPECT_EQ(root.name, "Root");
    const Group& g = db.groups.at(GroupId{uuid_filled_with(1)});
    EXPECT_EQ(g.parent, db.root);
    EXPECT_EQ(g.name, "g");
    EXPECT_FALSE(g.notes || g.icon || g.default_auto_type_sequence || g.enable_auto_type || g.enable_searching ||
                 g.last_top_visible_entry || g.previous_parent_group);
    EXPECT_TRUE(g.tags.empty());
    EXPECT_FALSE(g.is_expanded);
    EXPECT_EQ(g.times, Times{});
    EXPECT_TRUE(g.custom_data.empty());

    const Entry& e = entry_in(db, 2);
    EXPECT_EQ(e.parent, g.id);
    EXPECT_TRUE(e.fields.empty());
    EXPECT_TRUE(e.attachments.empty());
    // This default is true, while the group's is_expanded is false, so an absent boolean can't be
    // mapped to false throughout.
    EXPECT_TRUE(e.quality_check);
    EXPECT_FALSE(e.auto_type);
    EXPECT_EQ(e.times, Times{});
    // A current entry has a history even without a History element, and it is empty. Earlier
    // versions have none at all, as the history test shows.
    ASSERT_TRUE(e.history);
    EXPECT_TRUE(e.history->empty());
    EXPECT_EQ(db.meta, Meta{});
}

TEST(XmlParseDocument, FieldsOfGroupsAndEntries)
{
    // Two keys are repeated on purpose, k in the custom data and Title among the strings. The
    // later value wins in both places, giving "2" and "second".
    const Database db = parsed(document(
        root_head + "<IsExpanded>True</IsExpanded><EnableSearching>false</EnableSearching>"
                    "<Times><UsageCount>3</UsageCount><Expires>True</Expires></Times>"
                    "<CustomData><Item><Key>k</Key><Value>1</Value></Item><Item><Key>k</Key><Value>2</Value></Item>"
                    "</CustomData><Notes>n</Notes><PreviousParentGroup>" + b64(9) + "</PreviousParentGroup>" +
        entry_xml(2, string_xml("Title", "first") + string_xml("URL", "u") + string_xml("Title", "second") +
                         "<QualityCheck>False</QualityCheck><OverrideURL>o</OverrideURL>"
                         "<Times><CreationTime>2020-01-02T03:04:05Z</CreationTime></Times>"
                         "<AutoType><Enabled>True</Enabled><DataTransferObfuscation>1</DataTransferObfuscation>"
                         "<DefaultSequence>{USERNAME}</DefaultSequence><Association><Window>w</Window>"
                         "<KeystrokeSequence>s</KeystrokeSequence></Association></AutoType>")));
    const Group& root = db.groups.at(db.root);
    EXPECT_TRUE(root.is_expanded);
    EXPECT_EQ(root.enable_searching, false);
    EXPECT_EQ(root.times.usage_count, 3u);
    EXPECT_EQ(root.times.expires, true);
    // The Times element is there but has no CreationTime, so this member stays absent while its
    // neighbours are set.
    EXPECT_FALSE(root.times.creation);
    EXPECT_EQ(root.custom_data.at("k").value, CustomDataValue::from_text("2"));
    EXPECT_EQ(root.notes, "n");
    // No group in the document has this id. It is kept as read, without being looked up in the
    // tree.
    EXPECT_EQ(root.previous_parent_group, GroupId{uuid_filled_with(9)});

    const Entry& e = entry_in(db, 2);
    EXPECT_EQ(e.get("Title"), "second");
    // Three String elements leave two fields, because the second Title took the place of the first
    // and did not add to it.
    EXPECT_EQ(e.fields.size(), 2u);
    EXPECT_FALSE(e.quality_check);
    EXPECT_EQ(e.override_url, "o");
    EXPECT_EQ(e.times.creation, timestamp_parse("2020-01-02T03:04:05Z")->instant);
    ASSERT_TRUE(e.auto_type);
    EXPECT_TRUE(e.auto_type->enabled);
    EXPECT_TRUE(e.auto_type->data_transfer_obfuscation);
    EXPECT_EQ(e.auto_type->default_sequence, "{USERNAME}");
    EXPECT_EQ(e.auto_type->associations, (std::vector<AutoTypeAssociation>{{"w", "s"}}));
}

TEST(XmlParseDocument, DataTransferObfuscationIsOnlyOne)
{
    // The flag is returned by value, so it outlives the database, which is destroyed when the
    // lambda returns.
    const auto obfuscation = [](std::string_view value) {
        const Database db = parsed(document(
            root_head + entry_xml(2, "<AutoType>" + std::string(value) + "</AutoType>")));
        return entry_in(db, 2).auto_type->data_transfer_obfuscation;
    };
    EXPECT_TRUE(obfuscation("<DataTransferObfuscation>1</DataTransferObfuscation>"));
    EXPECT_FALSE(obfuscation("<DataTransferObfuscation>0</DataTransferObfuscation>"));
    // Any number other than 1 counts as off. A plain conversion from number to boolean would turn
    // the 2 into true.
    EXPECT_FALSE(obfuscation("<DataTransferObfuscation>2</DataTransferObfuscation>"));
    EXPECT_FALSE(obfuscation(""));
}

TEST(XmlParseDocument, Tags)
{
    // Semicolons, commas and tabs separate tags, and each piece is then trimmed, including Unicode
    // blanks such as U+00A0 and U+3000. Empty pieces inside are kept: ";a;;b" splits into "", "a",
    // "", "b", and "a," into "a" and "". The space in "one two" is no separator.
    const std::vector<std::pair<std::string_view, std::vector<std::string>>> cases = {
        {"work;home,  personal", {"work", "home", "personal"}},
        {"a,", {"a", ""}},
        {";a;;b", {"", "a", "", "b"}},
        {"x\ty\u00A0", {"x", "y"}},
        {"\u3000 one two ", {"one two"}},
    };
    for (const auto& [text, tags] : cases) {
        // The same text is given to the root group and to an entry, so that both go by the same
        // splitting rules.
        const Database db = parsed(document(root_head + "<Tags>" + std::string(text) + "</Tags>" +
                                            entry_xml(2, "<Tags>" + std::string(text) + "</Tags>")));
        EXPECT_EQ(entry_in(db, 2).tags, tags) << text;
        EXPECT_EQ(db.groups.at(db.root).tags, tags) << text;
    }
}

// Files list an entry's history oldest first; the model holds it newest first.
TEST(XmlParseDocument, HistoryVersionsNewestFirst)
{
    // Entry 2 lists two versions, "oldest" with id 2 and "older" with id 3. Reversed, "older"
    // lands at index 0 and "oldest" at index 1. The History element stands before the entry's own
    // Title, which must not be confused with those of the versions.
    const Database db = parsed(document(
        root_head + group_xml(1, entry_xml(2, "<History>" + entry_xml(2, string_xml("Title", "oldest")) +
                                                  entry_xml(3, string_xml("Title", "older")) + "</History>" +
                                                  string_xml("Title", "now")) +
                                     entry_xml(4, "<History/>"))));
    const Entry& e = entry_in(db, 2);
    EXPECT_EQ(e.get("Title"), "now");
    ASSERT_TRUE(e.history);
    ASSERT_EQ(e.history->size(), 2u);
    EXPECT_EQ((*e.history)[0].get("Title"), "older");
    EXPECT_EQ((*e.history)[0].id, EntryId{uuid_filled_with(3)});  // its own UUID, still a version of entry 2
    // A version has the parent of the entry it belongs to, as the file gives it none of its own.
    EXPECT_EQ((*e.history)[0].parent, e.parent);
    EXPECT_FALSE((*e.history)[0].history);
    EXPECT_EQ((*e.history)[1].get("Title"), "oldest");
    // Versions live inside their entry and are not added to the entries of the database. An id
    // found just in a history can therefore not be looked up there.
    EXPECT_FALSE(db.entries.contains(EntryId{uuid_filled_with(3)}));
    // An empty History element gives the same result as leaving it out.
    EXPECT_TRUE(entry_in(db, 4).history->empty());
}

TEST(XmlParseDocument, IconsResolveAgainstThePool)
{
    // Two icons share id 7. The later one, named "later" and holding the bytes 3 and 4, is the one
    // that must remain.
    const std::string meta = "<CustomIcons><Icon><UUID>" + b64(7) + "</UUID><Data>AAEC</Data></Icon>"
                             "<Icon><UUID>" + b64(7) + "</UUID><Name>later</Name><Data>AwQ=</Data></Icon></CustomIcons>";
    // The entries cover the choices in turn: 1 has a custom icon that exists together with a
    // built-in one, 2 has an unknown custom icon with a built-in one, and 3 has an unknown custom
    // icon alone.
    const Database db = parsed(document(
        root_head + "<CustomIconUUID>" + b64(7) + "</CustomIconUUID>" +
            entry_xml(1, "<CustomIconUUID>" + b64(7) + "</CustomIconUUID><IconID>5</IconID><History>" +
                             entry_xml(1, "<CustomIconUUID>" + b64(7) + "</CustomIconUUID>") + "</History>") +
            entry_xml(2, "<CustomIconUUID>" + b64(8) + "</CustomIconUUID><IconID>5</IconID>") +
            entry_xml(3, "<CustomIconUUID>" + b64(8) + "</CustomIconUUID>"),
        meta));
    const CustomIconId seven{uuid_filled_with(7)};
    ASSERT_EQ(db.custom_icons.size(), 1u);
    const CustomIcon& icon = db.custom_icons.at(seven);
    EXPECT_EQ(icon.name, "later");
    EXPECT_EQ(icon.data, (std::vector<std::uint8_t>{3, 4}));
    // A custom icon found in the pool goes before IconID 5.
    EXPECT_EQ(entry_in(db, 1).icon, IconId::custom(seven));
    // Icon 8 is not in the pool, so the built-in number is the fallback. Without one, as in entry
    // 3, the entry ends up with no icon, and the dangling id is not a fault.
    EXPECT_EQ(entry_in(db, 2).icon, IconId::built_in(5));
    EXPECT_FALSE(entry_in(db, 3).icon);
    const EntryId one{uuid_filled_with(1)};
    // The pool keeps a record of who uses each icon. Entry 1 appears twice, once for its current
    // state and once for version 0 of its history, so both must be updated if the icon is ever
    // removed.
    EXPECT_EQ(icon.entry_users, (EntryUsers{{one, EntryVersion::current()}, {one, EntryVersion::history(0)}}));
    EXPECT_EQ(icon.group_users, (std::unordered_set<GroupId>{db.root}));
}

TEST(XmlParseDocument, AttachmentsFromTheInnerHeaderAndMeta)
{
    // Binaries from the inner header are numbered by position, here 0, 1 and 2, while those in
    // Meta bring their own ID. The two share one numbering, and the ID 1 below is meant to clash.
    std::vector<AttachmentData> inner;
    inner.push_back(AttachmentData::make_plain({1}));
    inner.push_back(AttachmentData::make_protected(SecretBytes(std::string_view("\x02"))));
    inner.push_back(AttachmentData::make_plain({3}));
    // ID 1 replaces the protected inner binary with a plain one, ID 5 is marked compressed but has
    // no content, and ID 6 is given twice.
    const std::string meta = "<Binaries><Binary ID=\"1\">CQk=</Binary><Binary ID=\"5\" Compressed=\"True\"/>"
                             "<Binary ID=\"6\">Bg==</Binary><Binary ID=\"6\">BgY=</Binary></Binaries>";
    const auto binary = [](std::string_view key, int ref) {
        return "<Binary><Key>" + std::string(key) + "</Key><Value Ref=\"" + std::to_string(ref) + "\"/></Binary>";
    };
    const Database db = parsed(
        document(root_head + entry_xml(1, binary("a", 0) + binary("b", 1) + binary("a", 6) + binary("gone", 9) +
                                              "<History>" + entry_xml(1, binary("old", 0)) + "</History>") +
                     entry_xml(2, binary("same", 6)),
                 meta),
        std::move(inner));
    // Numbers 0, 1 and 2 from the header plus 5 and 6 from Meta make five, as neither the clash on
    // 1 nor the repeated 6 adds an item.
    ASSERT_EQ(db.attachments.size(), 5u);
    EXPECT_EQ(db.attachments.at(0).data, AttachmentData::make_plain({1}));
    EXPECT_EQ(db.attachments.at(1).data, AttachmentData::make_plain({9, 9}));  // replaced by Meta
    // Empty content marked as compressed gives empty bytes. It is not handed on as a gzip stream,
    // which would fail for want of a header.
    EXPECT_TRUE(db.attachments.at(5).data.bytes().empty());
    EXPECT_EQ(db.attachments.at(6).data, AttachmentData::make_plain({6, 6}));
    const Entry& e = entry_in(db, 1);
    // Key a is named twice, first for 0 and then for 6, and keeps the later. Key gone points to 9,
    // which is in no pool, so it is dropped without a fault.
    EXPECT_EQ(e.attachments, (AttachmentMap{{"a", 6}, {"b", 1}}));
    const EntryId one{uuid_filled_with(1)}, two{uuid_filled_with(2)};
    EXPECT_EQ(db.attachments.at(6).users, (EntryUsers{{one, EntryVersion::current()}, {two, EntryVersion::current()}}));
    // The current entry first named attachment 0 under key a but then replaced it with 6. It must
    // not remain as a user, so just the history version is left.
    EXPECT_EQ(db.attachments.at(0).users, (EntryUsers{{one, EntryVersion::history(0)}}));
    EXPECT_TRUE(db.attachments.at(2).users.empty());  // named by nothing, still pooled
}

TEST(XmlParseDocument, ProtectedCompressedMetaBinary)
{
    RecordingCipher writer;
    // The body is compressed, then encrypted, then put in base64, and the reader has to undo this
    // backwards. Inflating before decrypting would find no gzip header.
    const auto gz = GZipCompression().compress(kdbxmill::testing::bytes_of("attachment body"));
    ASSERT_TRUE(gz);
    const std::string stored = base64_encode(writer.encrypt(gz->span())->span());
    // Encrypted after the binary, from the same stream. The password comes out right if the reader
    // has spent exactly the binary's bytes before it, counted in compressed form.
    const std::string password = protect(writer, "pw");
    const std::string xml = document(root_head + entry_xml(1, string_xml("Password", password, true)),
                                     "<Binaries><Binary ID=\"0\" Protected=\"True\" Compressed=\"True\">" + stored +
                                         "</Binary></Binaries>");
    RecordingCipher reader;
    const auto db = parse(xml, reader);
    ASSERT_TRUE(db) << db.error().message();
    const AttachmentData& data = db->attachments.at(0).data;
    // The data remembers that it was protected even though it is now stored decrypted and
    // inflated.
    EXPECT_TRUE(data.is_protected());
    EXPECT_EQ(std::string(data.bytes().begin(), data.bytes().end()), "attachment body");
    EXPECT_EQ(entry_in(*db, 1).get("Password"), "pw");
}

// Root holds groups A and C around entry B, each with protected values; Meta, placed after Root,
// holds two protected binaries, which still take the stream first. The writer's stream encrypts
// in the one order the reader must follow; any other order garbles the values.
TEST(XmlParseDocument, KeystreamOrder)
{
    RecordingCipher writer;
    const std::string bin1 = protect(writer, "binary one");
    const std::string bin2 = protect(writer, "binary two");
    const std::string a_pw = protect(writer, "a password");
    const std::string a_nested = protect(writer, "a nested");
    // B's history stands before its fields in the document, so it takes the stream first; the
    // document lists it oldest first.
    const std::string b_older = protect(writer, "b older password");
    const std::string b_old = protect(writer, "b old password");
    const std::string b_pw = protect(writer, "b password");
    const std::string b_notes = protect(writer, "b notes");
    const std::string c_pw = protect(writer, "c password");

    // The tree nests group 2 inside group 1 to show that the walk goes down before it moves on:
    // entry 10, entry 11, then entry 20 and at last entry 30. Within entry 20 the plain UserName
    // takes nothing from the stream, so Notes follows Password directly.
    const std::string root =
        root_head +
        group_xml(1, entry_xml(10, string_xml("Password", a_pw, true)) +
                         group_xml(2, entry_xml(11, string_xml("Password", a_nested, true)))) +
        entry_xml(20, "<History>" +
                          entry_xml(20, string_xml("Password", b_older, true) + string_xml("Empty", "", true)) +
                          entry_xml(20, string_xml("Password", b_old, true)) + "</History>" + string_xml("Password", b_pw, true) + string_xml("UserName", "plain") +
                          string_xml("Notes", b_notes, true)) +
        group_xml(3, entry_xml(30, string_xml("Password", c_pw, true)));
    const std::string meta = "<Binaries><Binary ID=\"0\" Protected=\"True\">" + bin1 +
                             "</Binary><Binary ID=\"1\" Protected=\"1\">" + bin2 + "</Binary></Binaries>";
    // Put together by hand, since the point is to have Meta after Root. The binaries come last in
    // the text but first in the stream, so the tree's values can't be decrypted until Meta has
    // been dealt with.
    const std::string xml = "<KeePassFile><Root><Group>" + root + "</Group></Root><Meta>" + meta +
                            "</Meta></KeePassFile>";
    RecordingCipher reader;
    const auto db = parse(xml, reader);
    ASSERT_TRUE(db) << db.error().message();
    // Equal call lists show that the same pieces were taken in the same order, which is more than
    // correct results alone would say. The writer made no call for the empty protected value, so
    // the reader may not leave one either.
    EXPECT_EQ(reader.calls(), writer.calls());
    const auto text = [&](const AttachmentData& data) { return std::string(data.bytes().begin(), data.bytes().end()); };
    EXPECT_EQ(text(db->attachments.at(0).data), "binary one");
    EXPECT_EQ(text(db->attachments.at(1).data), "binary two");
    EXPECT_EQ(entry_in(*db, 10).get("Password"), "a password");
    EXPECT_EQ(entry_in(*db, 11).get("Password"), "a nested");
    const Entry& b = entry_in(*db, 20);
    EXPECT_EQ(b.get("Password"), "b password");
    EXPECT_EQ(b.get("Notes"), "b notes");
    EXPECT_FALSE(b.fields.at("UserName").is_protected());
    EXPECT_TRUE(b.fields.at("Password").is_protected());
    // The stream met the older version first, but the model lists the newest first. Decryption
    // follows the file's order and the reversal has no part in it.
    EXPECT_EQ((*b.history)[0].get("Password"), "b old password");
    EXPECT_EQ((*b.history)[1].get("Password"), "b older password");
    // An empty protected value keeps its protection, so it will be treated as protected if it is
    // written again.
    EXPECT_TRUE((*b.history)[1].fields.at("Empty").is_protected());
    EXPECT_EQ((*b.history)[1].get("Empty"), "");
    EXPECT_EQ(entry_in(*db, 30).get("Password"), "c password");
}

// Fields written after the history, as pykeepass writes a password changed after the history was
// saved, take the stream after the history's values, where the writer spent it.
TEST(XmlParseDocument, FieldsAfterTheHistoryFollowItInTheStream)
{
    RecordingCipher writer;
    // The order of these three lines is the order of the values in the document: a field, the
    // history, then a field after it. Taking all fields before the history, or all after it, would
    // garble at least two of the three.
    const std::string pin = protect(writer, "1234");
    const std::string old = protect(writer, "old password");
    const std::string now = protect(writer, "new password");
    // parsed reads with a cipher of its own that starts at the same point as the writer's.
    const Database db = parsed(document(
        root_head + entry_xml(1, string_xml("PIN", pin, true) + "<Tags>t</Tags>" + "<History>" +
                                     entry_xml(1, string_xml("Password", old, true)) + "</History>" +
                                     string_xml("Password", now, true))));
    const Entry& e = entry_in(db, 1);
    EXPECT_EQ(e.get("PIN"), "1234");
    EXPECT_EQ(e.get("Password"), "new password");
    EXPECT_EQ((*e.history)[0].get("Password"), "old password");
}

TEST(XmlParseDocument, NestedHistoryKeepsItsPlaceInTheStream)
{
    RecordingCipher writer;
    const std::string old = protect(writer, "old");
    // The model has no room for the history of a history version, so this value is lost. It was
    // still encrypted by the writer, and the reader must spend its share of the stream, or "after"
    // would be decrypted with the wrong part.
    const std::string nested = protect(writer, "nested, dropped");
    const std::string after = protect(writer, "after");
    const Database db = [&] {
        RecordingCipher reader;
        auto result = parse(document(root_head +
                                     entry_xml(1, "<History>" +
                                                      entry_xml(1, string_xml("P", old, true) + "<History>" +
                                                                       entry_xml(1, string_xml("P", nested, true)) +
                                                                       "</History>") +
                                                      "</History>") +
                                     entry_xml(2, string_xml("P", after, true))),
                            reader);
        // The message is evaluated when the check fails, so error() isn't called on a good result.
        EXPECT_TRUE(result) << result.error().message();
        return std::move(*result);
    }();
    const Entry& e = entry_in(db, 1);
    // The outer history has one version. The nested one is neither kept under it nor lifted up to
    // its level.
    ASSERT_EQ(e.history->size(), 1u);
    EXPECT_EQ((*e.history)[0].get("P"), "old");
    EXPECT_FALSE((*e.history)[0].history);
    EXPECT_EQ(entry_in(db, 2).get("P"), "after");
    EXPECT_TRUE(model_invariants_hold(db));
}

TEST(XmlParseDocument, InvalidUtf8PlaintextIsRepaired)
{
    RecordingCipher writer;
    // The literals are split because a hex escape takes in all the hex digits that follow: "\xFFb"
    // would be read as one longer escape, and so would "\x82c".
    const std::string broken = protect(writer, "a\xFF" "b\xE2\x82" "c");
    const Database db = parsed(document(root_head + entry_xml(1, string_xml("P", broken, true))));
    // The lone byte FF becomes one replacement character. E2 82 is the start of a three-byte
    // sequence that is cut off, and its two bytes together become one replacement as well, not
    // two.
    EXPECT_EQ(entry_in(db, 1).get("P"), "a\uFFFD" "b\uFFFD" "c");
}

TEST(XmlParseDocument, DeletedObjectsAndMemoryProtection)
{
    // Id 5 is listed twice, first with a time and then without. The later record wins although it
    // says less, so the time is gone in the result.
    const Database db = parsed(document(
        root_head, "<MemoryProtection/><DatabaseName>d</DatabaseName>",
        "<DeletedObjects><DeletedObject>" + uuid_element(5) +
            "<DeletionTime>2020-01-02T03:04:05Z</DeletionTime></DeletedObject><DeletedObject>" + uuid_element(6) +
            "</DeletedObject><DeletedObject>" + uuid_element(5) + "</DeletedObject></DeletedObjects>"));
    EXPECT_EQ(db.deleted_objects,
              (DeletedObjects{{uuid_filled_with(5), std::nullopt}, {uuid_filled_with(6), std::nullopt}}));
    ASSERT_TRUE(db.meta.memory_protection);
    // The third member, the password, is the one that is true. These are the defaults for an
    // element that is present but empty.
    EXPECT_EQ(*db.meta.memory_protection, (MemoryProtection{false, false, true, false, false}));
    EXPECT_EQ(db.meta.database_name, "d");
    // Without the element there is no value at all, so a missing MemoryProtection can be told from
    // one that holds the defaults.
    EXPECT_FALSE(parsed(document(root_head)).meta.memory_protection);
}

TEST(XmlParseDocument, DuplicateIds)
{
    // The two entries sit in different groups and still clash, because an id must be unique across
    // the whole tree and not just within its group.
    EXPECT_EQ(fault(document(root_head + entry_xml(1) + group_xml(2, entry_xml(1)))),
              "an entry with ID 01010101-0101-0101-0101-010101010101 already exists in the database");
    EXPECT_EQ(fault(document(root_head + group_xml(1) + group_xml(1))),
              "a group with ID 01010101-0101-0101-0101-010101010101 already exists in the database");
    // The root itself counts too: a child group that repeats its id is refused like any other
    // duplicate.
    EXPECT_EQ(fault(document(root_head + group_xml(0xAA))),
              "a group with ID aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa already exists in the database");
    // Entries and groups have id spaces of their own.
    EXPECT_EQ(fault(document(root_head + group_xml(1) + entry_xml(1) + entry_xml(0xAA))), "ok");
}

TEST(XmlParseDocument, ValueFaults)
{
    struct Case {
        std::string xml;
        std::string_view fault;
    };
    // The first two rows hold the same text. Marked protected, it must be base64 and fails on the
    // exclamation mark, character 33 at offset 0. Unmarked, it is an ordinary string and passes. A
    // binary in Meta reports its bad base64 with the same words even when it isn't protected, and
    // AAEC decodes to the bytes 0, 1, 2, which don't begin a gzip stream.
    const Case cases[] = {
        {document(root_head + entry_xml(1, string_xml("P", "!!!!", true))),
         "Error base64 decoding protected value: Invalid symbol 33, offset 0."},
        {document(root_head + entry_xml(1, string_xml("P", "!!!!"))), "ok"},
        {document(root_head, "<Binaries><Binary ID=\"0\">A</Binary></Binaries>"),
         "Error base64 decoding protected value: Invalid input length: 1"},
        {document(root_head, "<Binaries><Binary ID=\"0\" Compressed=\"True\">AAEC</Binary></Binaries>"),
         "invalid gzip header"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fault(c.xml), c.fault) << c.xml;
}

TEST(XmlParseDocument, CipherFaultEndsTheRead)
{
    RecordingCipher writer;
    const std::string pw = protect(writer, "pw");
    RecordingCipher reader;
    // The first call, counted from 0, is told to fail. The document has a single protected value,
    // so that is the call reached.
    reader.fail_call(0);
    const auto db = parse(document(root_head + entry_xml(1, string_xml("P", pw, true))), reader);
    ASSERT_FALSE(db);
    // The XML itself was read without trouble, so the error belongs to the conversion. Callers can
    // tell the two kinds apart through this flag.
    EXPECT_FALSE(db.error().is_read_error());
    EXPECT_EQ(db.error().message(), "Error decrypting protected value: Invalid Length");
}

TEST(XmlParseDocument, EveryReadingFaultComesBeforeAnyConversion)
{
    // The duplicate id and the bad protected value come first in the document; the reading fault
    // at its end still wins, and nothing has touched the stream.
    RecordingCipher reader;
    // Three faults in document order: a protected value that isn't base64, a second entry with id
    // 1, and a repeated Times. The first two belong to the conversion and the third to the
    // reading.
    const auto db = parse(document(root_head + entry_xml(1, string_xml("P", "!!!!", true)) + entry_xml(1) +
                                   entry_xml(2, "<Times/><Times/>")),
                          reader);
    ASSERT_FALSE(db);
    EXPECT_TRUE(db.error().is_read_error());
    EXPECT_EQ(db.error().message(), "duplicate field `Times`");
    // An untouched cipher is part of the promise here, besides the message being the right one.
    EXPECT_TRUE(reader.calls().empty());
}

TEST(XmlParseDocument, DocumentLevelFaults)
{
    EXPECT_EQ(fault(""), "unexpected `Event::Eof`");
    EXPECT_EQ(fault("x<KeePassFile/>"), "invalid type: string \"x\", expected struct KeePassFile");
    // Decrypted text before the document element is quoted only in part.
    EXPECT_EQ(fault(std::string(60000, 'x') + "<KeePassFile/>"),
              "invalid type: string \"" + std::string(100, 'x') + "\u2026\", expected struct KeePassFile");
    // Element names are cut in the same way as text: 100 of the 5000 characters are kept and an
    // ellipsis marks the cut. The two checks that follow cover two different messages, one for an
    // unknown child and one for a tag inside plain text.
    const std::string long_name(5000, 'N');
    EXPECT_EQ(fault(document(root_head + "<" + long_name + "/>")),
              "unknown variant `" + std::string(100, 'N') + "\u2026`, expected `Group` or `Entry`");
    EXPECT_EQ(fault(document(root_head, "<Generator><" + long_name + "/></Generator>")),
              "cannot deserialize primitive type from mixed content, found unexpected tag <" + std::string(100, 'N') +
                  "\u2026>");
    EXPECT_EQ(fault("<KeePassFile><Root>" + group_xml(1) + "</Root></KeePassFile>"), "missing field `Meta`");
    // The name of the document element isn't compared with KeePassFile, so Other reads just as
    // well.
    EXPECT_EQ(fault("<Other><Meta/><Root>" + group_xml(1) + "</Root></Other>"), "ok");
}

TEST(XmlParseDocument, MetaBinaryPastTheInflationLimit)
{
    // One zero byte more than allowed, so this sits right at the edge. Zeros compress very well,
    // which keeps the document small although it would inflate to over 1073741824 bytes, that is
    // 2^30.
    const auto bomb = kdbxmill::testing::gzip_of_zeros(GZipCompression::max_inflated_size + 1);
    EXPECT_EQ(fault(document(root_head, "<Binaries><Binary ID=\"0\" Compressed=\"True\">" + base64_encode(bomb) +
                                            "</Binary></Binaries>")),
              "the database inflates past the 1073741824 bytes allowed");
}

// An open reads the document and builds the model in the same pass (xml_read_database, which
// xml_parse_document goes through). Its outcome must be that of reading every record first and
// converting them after, wherever the document puts its parts and wherever its faults stand: the
// same model, the same stream spent in the same order, the same fault.
struct ReadOutcome {
    // The default stands for success, and db is filled in that case alone. The calls are kept on
    // failure too, for as far as the cipher got.
    std::string fault = "ok";
    std::optional<Database> db;
    std::vector<RecordingCipher::Call> calls;
};

// The result is taken by value so that the database can be moved out of it. The call list is read
// from the cipher after parsing has ended, when it is complete.
ReadOutcome outcome_of(Result<Database, XmlParseError> result, const RecordingCipher& cipher)
{
    if (!result)
        return {result.error().message(), std::nullopt, cipher.calls()};
    return {"ok", std::move(*result), cipher.calls()};
}

// Built anew for each read, because the conversion takes the vector over. These are numbers 0 and
// 1, one plain and one protected, so that a Meta binary with ID 1 has something to replace.
std::vector<AttachmentData> two_inner_binaries()
{
    std::vector<AttachmentData> inner;
    inner.push_back(AttachmentData::make_plain({1}));
    inner.push_back(AttachmentData::make_protected(SecretBytes(std::string_view("\x02"))));
    return inner;
}

ReadOutcome read_in_one_pass(const std::string& xml)
{
    RecordingCipher cipher;
    auto result = xml_parse_document(xml, two_inner_binaries(), cipher);
    return outcome_of(std::move(result), cipher);
}

// The reference for the comparison. The whole file is read into records before the cipher is used,
// and the conversion runs as a separate second step.
ReadOutcome read_whole_first(const std::string& xml)
{
    RecordingCipher cipher;
    auto file = xml_read_document(xml);
    // A reading fault ends here with an empty call list, since the cipher hasn't been passed to
    // anything yet.
    if (!file)
        return {file.error().message(), std::nullopt, {}};
    // The limit on inflation is an explicit argument of this function. It is set to the same
    // constant that the gzip test uses as its edge.
    auto db = xml_document_to_database(std::move(*file), two_inner_binaries(), cipher,
                                       GZipCompression::max_inflated_size);
    if (!db)
        return {db.error().message(), std::nullopt, cipher.calls()};
    return {"ok", std::move(*db), cipher.calls()};
}

TEST(XmlParseDocument, ReadingInOnePassGivesTheOutcomeOfTheWholeRecords)
{
    RecordingCipher writer;
    // The order of encryption from here to "deep" is the order in which the reader must spend the
    // stream: the binary, then entry 10 with its password, its history, the nested history and the
    // field after it, then entry 20.
    const auto gz = GZipCompression().compress(kdbxmill::testing::bytes_of("compressed body"));
    ASSERT_TRUE(gz);
    const std::string stored = base64_encode(writer.encrypt(gz->span())->span());
    const std::string pw = protect(writer, "pw");
    const std::string old_pw = protect(writer, "old");
    const std::string nested = protect(writer, "nested");
    const std::string after = protect(writer, "after the history");
    const std::string deep = protect(writer, "deep");
    const auto binary = [](std::string_view key, int ref) {
        return "<Binary><Key>" + std::string(key) + "</Key><Value Ref=\"" + std::to_string(ref) + "\"/></Binary>";
    };
    // Used for an entry in group 1, for group 2 and for the entry inside it, so the comparison
    // also takes in the users recorded for one icon by both kinds.
    const std::string icon = "<CustomIconUUID>" + b64(7) + "</CustomIconUUID>";
    // Binary 3 is stored twice: the later, plain one is what the pool keeps, though the first must
    // still be inflated in its turn.
    const std::string meta =
        "<CustomIcons><Icon><UUID>" + b64(7) + "</UUID><Data>AAEC</Data></Icon></CustomIcons>"
        "<Binaries><Binary ID=\"3\" Protected=\"True\" Compressed=\"True\">" + stored +
        "</Binary><Binary ID=\"1\">CQk=</Binary><Binary ID=\"3\">Bg==</Binary></Binaries>";
    // One tree holds the awkward shapes together: fields on both sides of a history, a nested
    // history that is dropped, an empty group, and groups whose name or id arrives after their
    // children. A reader that builds as it goes has to place those children before it knows all
    // about their parent.
    const std::string tree =
        root_head +
        group_xml(1, entry_xml(10, icon + string_xml("Password", pw, true) + binary("a", 3) + binary("b", 0) +
                                       "<History>" +
                                       entry_xml(10, string_xml("Password", old_pw, true) + binary("c", 1) +
                                                         "<History>" + entry_xml(10, string_xml("P", nested, true)) +
                                                         "</History>") +
                                       "</History>" + string_xml("Later", after, true)) +
                         group_xml(2, icon + entry_xml(20, icon + string_xml("P", deep, true)))) +
        group_xml(4) +
        // A group's own fields after its children, and a group whose id comes after its first
        // child, with a group inside.
        "<Group>" + uuid_element(5) + entry_xml(50) + "<Name>late</Name><Notes>n</Notes></Group>" +
        "<Group><Name>g6</Name>" + entry_xml(60) + group_xml(61, entry_xml(62)) + uuid_element(6) + "</Group>";
    const std::string deleted = "<DeletedObjects><DeletedObject>" + uuid_element(9) + "</DeletedObject></DeletedObjects>";
    // The root's id comes last, after an entry and a group with an entry of its own. All of them
    // have to end up under an id that wasn't known when they were read.
    const std::string root_late_id = "<Name>Root</Name>" + entry_xml(1) + group_xml(2, entry_xml(3)) + uuid_element(0xAA);
    // Neither Group nor Entry, so a group that holds it fails while reading.
    const std::string unknown_child = "<Other/>";

    struct Case {
        std::string name;
        std::string xml;
    };
    // Several rows contain two faults, so that the two ways of reading must agree on which one
    // wins and not just on whether there is one. Rows 0, 4, 11 and 13 are looked up by number
    // after the loop, so new rows belong at the end.
    const Case cases[] = {
        {"Meta first", document(tree, meta, deleted)},
        {"Root first", "<KeePassFile><Root><Group>" + tree + "</Group>" + deleted + "</Root><Meta>" + meta +
                           "</Meta></KeePassFile>"},
        {"deletion records first", "<KeePassFile><Meta>" + meta + "</Meta><Root>" + deleted + "<Group>" + tree +
                                       "</Group></Root></KeePassFile>"},
        {"root id after its children", document(root_late_id, meta)},
        {"duplicate entry, then a reading fault",
         document(root_head + entry_xml(1) + group_xml(2, entry_xml(1)) + group_xml(3, unknown_child))},
        {"duplicate entry, then a duplicate group", document(root_head + entry_xml(1) + entry_xml(1) + group_xml(2) +
                                                             group_xml(2))},
        {"empty group with a taken id", document(root_head + group_xml(2, entry_xml(3)) + group_xml(2))},
        {"group with a taken id and its id last",
         document(root_head + group_xml(2) + "<Group><Name>g</Name>" + entry_xml(3) + uuid_element(2) + "</Group>")},
        {"bad protected value, then a duplicate group",
         document(root_head + entry_xml(1, string_xml("P", "!!!!", true)) + group_xml(2) + group_xml(2))},
        {"bad protected value, then a reading fault",
         document(root_head + entry_xml(1, string_xml("P", pw, true)) + entry_xml(2, string_xml("P", "!!!!", true)) +
                  entry_xml(3, "<Times/><Times/>"))},
        {"text in a group's run", document(root_head + entry_xml(1) + "text")},
        {"corrupt compressed binary, then a bad one",
         document(root_head, "<Binaries><Binary ID=\"0\" Compressed=\"True\">AAEC</Binary><Binary ID=\"1\">A</Binary>"
                             "</Binaries>")},
        {"bad binary, then a duplicate entry",
         document(root_head + entry_xml(1) + entry_xml(1), "<Binaries><Binary ID=\"0\">A</Binary></Binaries>")},
        {"corrupt compressed binary, then a duplicate entry",
         document(root_head + entry_xml(1) + entry_xml(1),
                  "<Binaries><Binary ID=\"0\" Compressed=\"True\">AAEC</Binary></Binaries>")},
        {"binaries fine, then a duplicate entry", document(root_head + entry_xml(1) + entry_xml(1), meta)},
        {"no Meta", "<KeePassFile><Root><Group>" + root_head + "</Group></Root></KeePassFile>"},
        {"Root twice", "<KeePassFile><Meta/><Root><Group>" + root_head + entry_xml(1) + "</Group></Root><Root/></KeePassFile>"},
        {"Meta twice", "<KeePassFile><Meta/><Root><Group>" + root_head + "</Group></Root><Meta/></KeePassFile>"},
        {"entry without its id", document(root_head + entry_xml(1) + "<Entry><Times/></Entry>")},
    };
    for (const Case& c : cases) {
        // Adds the name of the row to each failure inside the loop, as the XML alone would be hard
        // to recognise.
        SCOPED_TRACE(c.name);
        const ReadOutcome one_pass = read_in_one_pass(c.xml);
        const ReadOutcome whole_first = read_whole_first(c.xml);
        EXPECT_EQ(one_pass.fault, whole_first.fault);
        // This has to stop the test on a mismatch, because the lines below dereference both
        // databases after looking at just one of them.
        ASSERT_EQ(one_pass.db.has_value(), whole_first.db.has_value());
        // After a fault there is no model to compare. The calls are skipped too: reading the
        // records first reports none on a reading fault, while one pass may already have decrypted
        // something by then.
        if (!one_pass.db)
            continue;
        EXPECT_TRUE(*one_pass.db == *whole_first.db);
        EXPECT_EQ(one_pass.calls, whole_first.calls);
        EXPECT_TRUE(model_invariants_hold(*one_pass.db));
    }
    // The cases above are worth comparing only if they reach what they are named for.
    EXPECT_EQ(read_in_one_pass(cases[0].xml).calls, writer.calls());
    // The duplicate entry stands earlier in this document, yet the unknown element is what gets
    // reported. A conversion fault therefore has to be held back until the rest has been read.
    EXPECT_EQ(read_in_one_pass(cases[4].xml).fault, "unknown variant `Other`, expected `Group` or `Entry`");
    // Binary 0 fails to inflate before binary 1 fails to decode. The binaries are finished one
    // after the other, so it would be wrong to decode them all first and inflate them later.
    EXPECT_EQ(read_in_one_pass(cases[11].xml).fault, "invalid gzip header");
    // The faulty binary wins over the repeated entry, as the pool is converted ahead of the tree.
    EXPECT_EQ(read_in_one_pass(cases[13].xml).fault, "invalid gzip header");
    const ReadOutcome rich = read_in_one_pass(cases[0].xml);
    ASSERT_TRUE(rich.db);
    // The later binary 3 decodes to the single byte 6 and is plain. The earlier one was protected
    // and compressed, and nothing of it, the protection included, may remain.
    EXPECT_EQ(rich.db->attachments.at(3).data, AttachmentData::make_plain({6}));
    // The name came after the group's first child and still reached the group.
    EXPECT_EQ(rich.db->groups.at(GroupId{uuid_filled_with(5)}).name, "late");
    // Group 61 was complete before its parent's id had been read. Its parent must be the real id 6
    // and not a placeholder from the time when the child was built.
    EXPECT_EQ(rich.db->groups.at(GroupId{uuid_filled_with(61)}).parent, GroupId{uuid_filled_with(6)});
}

}  // namespace
}  // namespace kdbxmill::xml_db
