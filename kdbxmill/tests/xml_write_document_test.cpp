// The document as a save writes it: the frame, the element order, the attachment numbering, the
// inner stream spent in document order, and the round trip through the reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "format/crypto/cipher.hpp"
#include "format/xml_db/parse_document.hpp"
#include "format/xml_db/timestamp.hpp"
#include "format/xml_db/tree_to_xml.hpp"
#include "format/xml_db/write_document.hpp"
#include "support/model_invariants.hpp"
#include "support/sample_database.hpp"
#include "support/xml_support.hpp"
#include "util/base64.hpp"

namespace kdbxmill::xml_db {
namespace {

using kdbxmill::testing::RecordingCipher;

struct Written {
    std::string xml;
    std::vector<const AttachmentData*> binaries;
    std::vector<RecordingCipher::Call> calls;
};

Written write(const Database& db)
{
    RecordingCipher cipher;
    auto dump = xml_write_document(db, cipher);
    EXPECT_TRUE(dump) << (dump ? "" : dump.error().message());
    if (!dump)
        return {};
    const std::string xml(SecretBytes(std::move(*dump).joined()).view());
    return {xml, std::move(dump->binaries), cipher.calls()};
}

Database read_back(const std::string& xml, const std::vector<const AttachmentData*>& binaries)
{
    std::vector<AttachmentData> inner;
    for (const AttachmentData* binary : binaries)
        inner.push_back(binary->clone());
    RecordingCipher cipher;
    auto db = xml_parse_document(xml, std::move(inner), cipher);
    EXPECT_TRUE(db) << (db ? "" : db.error().message());
    return db ? std::move(*db) : Database(DatabaseConfig{}, GroupId{}, kdbxmill::system_clock());
}

std::string uuid_text_of(const Uuid& id)
{
    return base64_encode(id.bytes);
}

TEST(XmlWriteDocument, OnlyTheRootGroup)
{
    Database db(DatabaseConfig{}, GroupId{}, kdbxmill::system_clock());
    GroupRef root = db.root_group();
    const Written w = write(db);
    const std::string times = "<Times><CreationTime>" + timestamp_write(*root->times.creation) + "</CreationTime>";
    EXPECT_TRUE(w.xml.starts_with("<KeePassFile><Meta><CustomIcons/><CustomData/></Meta><Root><Group><UUID>"
                                  "AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name/><Times>")) << w.xml;
    EXPECT_TRUE(w.xml.ends_with("<IsExpanded>True</IsExpanded><EnableAutoType>null</EnableAutoType>"
                                "<EnableSearching>null</EnableSearching></Group><DeletedObjects/></Root></KeePassFile>"))
        << w.xml;
    EXPECT_NE(w.xml.find(times), std::string::npos);
    EXPECT_TRUE(w.binaries.empty());
    EXPECT_TRUE(w.calls.empty());
}

TEST(XmlWriteDocument, MetaAndDeletionRecordsAsStored)
{
    Database db(DatabaseConfig{}, GroupId{}, kdbxmill::system_clock());
    db.meta.generator = "";
    const Uuid gone = Uuid::new_v4();
    db.deleted_objects.emplace(gone, std::nullopt);
    const Written w = write(db);
    EXPECT_TRUE(w.xml.starts_with("<KeePassFile><Meta><Generator/><CustomIcons/><CustomData/></Meta>"));
    EXPECT_TRUE(w.xml.ends_with("</Group><DeletedObjects><DeletedObject><UUID>" + uuid_text_of(gone) +
                                "</UUID><DeletionTime/></DeletedObject></DeletedObjects></Root></KeePassFile>"));
}

// The Ref numbers an entry's attachment names were written with, in the document's order.
std::vector<std::string> refs_in(const std::string& xml)
{
    std::vector<std::string> refs;
    for (std::size_t at = xml.find("Ref=\""); at != std::string::npos; at = xml.find("Ref=\"", at + 1))
        refs.push_back(xml.substr(at + 5, xml.find('"', at + 5) - at - 5));
    return refs;
}

TEST(XmlWriteDocument, SparseAttachmentIdsAreRenumberedOnTheWayOut)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    const EntryMut entry = db.root_group_mut().add_entry();
    for (int i = 0; i < 10; ++i)
        entry.add_attachment("a" + std::to_string(i), AttachmentData::make_plain({static_cast<std::uint8_t>(i)}));
    for (int i : {0, 1, 2, 3, 5, 6, 8})
        entry.remove_attachment("a" + std::to_string(i));
    entry.push_history();  // the history version names 4, 7 and 9 as well
    const Database before = db.clone_deep();

    const Written w = write(db);
    std::vector<std::string> refs = refs_in(w.xml);
    std::ranges::sort(refs);
    EXPECT_EQ(refs, (std::vector<std::string>{"0", "0", "1", "1", "2", "2"}));
    ASSERT_EQ(w.binaries.size(), 3u);
    EXPECT_EQ(*w.binaries[0], AttachmentData::make_plain({4}));
    EXPECT_EQ(*w.binaries[1], AttachmentData::make_plain({7}));
    EXPECT_EQ(*w.binaries[2], AttachmentData::make_plain({9}));
    EXPECT_EQ(db, before);

    const Database again = read_back(w.xml, w.binaries);
    const Entry& read = again.entries.at(entry.id());
    EXPECT_EQ(read.attachments, (AttachmentMap{{"a4", 0}, {"a7", 1}, {"a9", 2}}));
    EXPECT_EQ((*read.history)[0].attachments, read.attachments);
}

TEST(XmlWriteDocument, DenseAttachmentIdsAreWrittenAsTheyAre)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    const EntryMut entry = db.root_group_mut().add_entry();
    for (int i = 0; i < 3; ++i)
        entry.add_attachment("a" + std::to_string(i), AttachmentData::make_plain({static_cast<std::uint8_t>(i)}));
    const Written w = write(db);
    std::vector<std::string> refs = refs_in(w.xml);
    std::ranges::sort(refs);
    EXPECT_EQ(refs, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(w.binaries[2], &db.attachments.at(2).data);
}

// Groups A and B with an entry each, then the group's own entry C: the stream is spent on A's,
// B's and C's passwords in that order, which is also their order in the text.
TEST(XmlWriteDocument, StreamOrderIsDocumentOrder)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    const GroupMut root = db.root_group_mut();
    const EntryMut c = root.add_entry();
    c->fields.insert_or_assign("Password", Value::make_protected(SecretText("ccc")));
    const std::vector<std::string> passwords = {"a", "bb"};
    for (const std::string& password : passwords) {
        const EntryMut e = root.add_group().add_entry();
        e->fields.insert_or_assign("Password", Value::make_protected(SecretText(password)));
    }
    // C's history: its own value first, then the history's.
    c.push_history()->fields.insert_or_assign("Password", Value::make_protected(SecretText("cccc")));

    const Written w = write(db);
    EXPECT_EQ(w.calls, (std::vector<RecordingCipher::Call>{{0, 1}, {1, 2}, {3, 4}, {7, 3}}));
    const std::size_t first_group = w.xml.find("<Group>", 1);
    EXPECT_LT(w.xml.find("<Group>", first_group + 1), w.xml.find("<Entry>" + std::string("<UUID>") + uuid_text_of(c.id().uuid)));
    const Database again = read_back(w.xml, w.binaries);
    EXPECT_EQ(again.entries.at(c.id()).get("Password"), "cccc");
    EXPECT_EQ((*again.entries.at(c.id()).history)[0].get("Password"), "ccc");
}

// The model holds the history newest first; the file lists it oldest first, and the stream is spent
// in the file's order.
TEST(XmlWriteDocument, HistoryOldestFirst)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    const EntryMut e = db.root_group_mut().add_entry();
    e->fields.insert_or_assign("Password", Value::make_protected(SecretText("v0")));
    for (const char* password : {"v1.", "v2..", "now..."})
        e.push_history()->fields.insert_or_assign("Password", Value::make_protected(SecretText(password)));
    ASSERT_EQ((*e->history)[0].get("Password"), "v2..");

    const Written w = write(db);
    EXPECT_EQ(w.calls, (std::vector<RecordingCipher::Call>{{0, 6}, {6, 2}, {8, 3}, {11, 4}}));
    const Database again = read_back(w.xml, w.binaries);
    const Entry& read = again.entries.at(e.id());
    ASSERT_EQ(read.history->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ((*read.history)[i].get("Password"), (*e->history)[i].get("Password")) << i;
}

TEST(XmlWriteDocument, EntryElementForms)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    const EntryMut e = db.root_group_mut().add_entry();
    e->fields.insert_or_assign("P", Value::make_protected(SecretText()));
    e->tags = {"a", "b c"};
    e->auto_type = AutoType{false, false, std::nullopt, {}};
    const Written w = write(db);
    EXPECT_NE(w.xml.find("<Tags>a;b c</Tags>"), std::string::npos);
    EXPECT_NE(w.xml.find("<String><Key>P</Key><Value Protected=\"True\"/></String>"), std::string::npos);
    EXPECT_NE(w.xml.find("<AutoType><Enabled>False</Enabled><DataTransferObfuscation>0</DataTransferObfuscation>"
                         "</AutoType><History/><QualityCheck>True</QualityCheck></Entry>"),
              std::string::npos);
    EXPECT_TRUE(w.calls.empty());
}

// The save writes each entry straight from the model; byte for byte it is the record that
// entry_to_xml makes of the entry, with the same stream calls, for every field the sample holds,
// texts that need escaping or run longer than a piece, an entry without a history list, and
// attachments written as they are or renumbered. A failing stream fails both alike.
TEST(XmlWriteDocument, EntriesFromTheModelAreWrittenAsTheirRecords)
{
    Database db = kdbxmill::testing::sample_database();
    const EntryMut odd = db.root_group_mut().add_entry();
    odd->fields.insert_or_assign("<Key & \"quoted\">", Value::make_unprotected("a\rb<c>&\t]]>\xE2\x82\xAC"));
    odd->fields.insert_or_assign("Long", Value::make_protected(SecretText(std::string(100000, 'p'))));
    odd->fields.insert_or_assign("Long plain", Value::make_unprotected(std::string(70000, '&')));
    odd->tags = {"x&y", "<z>", ""};
    odd->override_url = "";
    odd.push_history()->fields.insert_or_assign("Password", Value::make_protected(SecretText("older")));
    db.root_group_mut().add_entry()->history.reset();
    std::unordered_map<AttachmentId, std::uint64_t> renumbered;
    for (const auto& [id, attachment] : db.attachments)
        renumbered.emplace(id, id + 5);

    const auto written = [&](EntryId id, const auto* positions, std::optional<std::size_t> failing_call, bool direct) {
        RecordingCipher cipher;
        if (failing_call)
            cipher.fail_call(*failing_call);
        const TreeWriteContext context{cipher, positions};
        XmlWriter out;
        if (direct) {
            if (const auto done = write_entry(out, EntryRef(db, id), context); !done)
                return "fault: " + std::string(message(done.error()));
        } else {
            const auto record = entry_to_xml(EntryRef(db, id), context);
            if (!record)
                return "fault: " + std::string(message(record.error()));
            entry_record.write(out, "Entry", *record);
        }
        auto bytes = std::move(out).finish();
        std::string text = bytes ? std::string(bytes->view()) : "fault: " + bytes.error().message();
        for (const RecordingCipher::Call& call : cipher.calls())
            text += " [" + std::to_string(call.offset) + "+" + std::to_string(call.length) + "]";
        return text;
    };
    ASSERT_GE(db.entries.size(), 4u);
    for (const auto* positions : {static_cast<decltype(&renumbered)>(nullptr), &renumbered}) {
        for (const std::optional<std::size_t> failing_call : {std::optional<std::size_t>{}, std::optional<std::size_t>{1}}) {
            for (const auto& [id, entry] : db.entries) {
                const std::string expected = written(id, positions, failing_call, false);
                EXPECT_EQ(written(id, positions, failing_call, true), expected) << expected.substr(0, 300);
            }
        }
    }
}

TEST(XmlWriteDocument, PlainStreamStoresTheBase64OfTheValue)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    db.root_group_mut().add_entry()->fields.insert_or_assign("P", Value::make_protected(SecretText("secret")));
    const auto plain = inner_cipher_from_config(InnerCipherConfig::Plain, std::vector<std::uint8_t>{0});
    auto dump = xml_write_document(db, *plain);
    ASSERT_TRUE(dump);
    const SecretBytes xml = std::move(*dump).joined();
    EXPECT_NE(xml.view().find("<Value Protected=\"True\">c2VjcmV0</Value>"), std::string::npos);
    EXPECT_EQ(xml.view().find("secret"), std::string::npos);
}

TEST(XmlWriteDocument, FailingStreamWritesNothing)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    const EntryMut e = db.root_group_mut().add_group().add_entry();
    e->fields.insert_or_assign("P", Value::make_protected(SecretText("one")));
    e.push_history();
    RecordingCipher cipher;
    cipher.fail_call(1);  // inside the history
    const auto dump = xml_write_document(db, cipher);
    ASSERT_FALSE(dump);
    EXPECT_EQ(dump.error().kind, XmlDumpError::Kind::Cryptography);
    EXPECT_EQ(dump.error().message(), "Invalid Length");
}

TEST(XmlWriteDocument, EverythingReadsBack)
{
    const Database db = kdbxmill::testing::sample_database();
    ASSERT_TRUE(model_invariants_hold(db));
    const Written w = write(db);
    Database again = read_back(w.xml, w.binaries);
    again.config = db.config;
    EXPECT_EQ(again, db);
    EXPECT_TRUE(model_invariants_hold(again));
}

// A chain of groups below the root; each group's Times is one record deeper than the group.
Database chain_of_groups(int levels)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    GroupMut at = db.root_group_mut();
    for (int i = 0; i < levels; ++i)
        at = at.add_group();
    return db;
}

// A titled entry in the chain's deepest group.
EntryMut entry_at_the_bottom(Database& db)
{
    GroupId deepest = db.root;
    while (!db.groups.at(deepest).groups.empty())
        deepest = db.groups.at(deepest).groups.ids().front();
    const EntryMut e = GroupMut(db, deepest).add_entry();
    e->fields.insert_or_assign("Title", Value::make_unprotected("t"));
    return e;
}

TEST(XmlWriteDocument, NoDeeperThanTheReaderFollows)
{
    // KeePassFile, Root, the root group and 124 more: the deepest Times is record 128.
    const Written w = write(chain_of_groups(124));
    EXPECT_EQ(read_back(w.xml, w.binaries).groups.size(), 125u);

    RecordingCipher cipher;
    const auto too_deep = xml_write_document(chain_of_groups(125), cipher);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().kind, XmlDumpError::Kind::TooDeep);
    EXPECT_EQ(too_deep.error().message(), "its groups and entries nest deeper than the 128 levels allowed");

    // An entry's history in the deepest group that still fits reaches past the limit.
    Database with_history = chain_of_groups(121);
    const EntryMut e = entry_at_the_bottom(with_history);
    const Written fits = write(with_history);
    EXPECT_EQ(read_back(fits.xml, fits.binaries).entries.size(), 1u);
    e.push_history();
    EXPECT_FALSE(xml_write_document(with_history, cipher));

    // A model far deeper than any file is refused without recursing through it.
    EXPECT_FALSE(xml_write_document(chain_of_groups(200000), cipher));
}

// The document as a save's sink takes it, piece by piece.
class TextSink final : public XmlSink {
public:
    void take(std::span<const std::uint8_t> piece) override { text.append(reinterpret_cast<const char*>(piece.data()), piece.size()); }
    std::string text;
};

const std::array<std::uint8_t, 32> stream_key = {7, 1, 4, 9};

// Into a sink, with a real inner stream, the entries are written in parts on the kept threads,
// each from where its protected values begin in the keystream: the document is still the one
// written in memory on one thread, byte for byte, for every inner stream. The database has
// groups of many parts, a group of one entry, a group without entries, protected values of many
// lengths and empty ones, and attachment numbers renumbered on the way out.
TEST(XmlWriteDocument, EntriesWrittenInPartsGiveTheDocumentOfOneThread)
{
    Database db = kdbxmill::testing::large_database(700, DatabaseConfig{});
    const GroupMut lone = db.root_group_mut().add_group();
    lone.add_group();
    const EntryMut entry = lone.add_entry();
    entry->fields.insert_or_assign("Empty", Value::make_protected(SecretText("")));
    entry->fields.insert_or_assign("Long", Value::make_protected(SecretText(std::string(1000, 'x'))));
    entry.push_history();
    entry.push_history();
    // Attachment ids with a gap: the written numbers are renumbered.
    entry.add_attachment("gone.bin", AttachmentData::make_plain({1, 2, 3}));
    entry.add_attachment("kept.bin", AttachmentData::make_plain({4, 5}));
    entry.remove_attachment("gone.bin");
    for (const InnerCipherConfig inner : {InnerCipherConfig::ChaCha20, InnerCipherConfig::Salsa20, InnerCipherConfig::Plain}) {
        SCOPED_TRACE(static_cast<int>(inner));
        const auto one_thread = inner_cipher_from_config(inner, stream_key);
        auto dump = xml_write_document(db, *one_thread);
        ASSERT_TRUE(dump) << dump.error().message();
        const std::string expected(SecretBytes(std::move(*dump).joined()).view());
        const auto in_parts = inner_cipher_from_config(inner, stream_key);
        TextSink sink;
        const auto written = xml_write_document(db, *in_parts, sink);
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(sink.text.size(), expected.size());
        EXPECT_TRUE(sink.text == expected);
    }
}

// The records of an entry written in a part count from the document's root: an entry's history
// in the deepest group that still fits is refused into a sink too.
TEST(XmlWriteDocument, EntriesWrittenInPartsNoDeeperThanTheReaderFollows)
{
    Database db = chain_of_groups(121);
    const EntryMut e = entry_at_the_bottom(db);
    const auto cipher = inner_cipher_from_config(InnerCipherConfig::ChaCha20, stream_key);
    TextSink fits;
    EXPECT_TRUE(xml_write_document(db, *cipher, fits));
    e.push_history();
    TextSink too_deep;
    const auto refused = xml_write_document(db, *cipher, too_deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, XmlDumpError::Kind::TooDeep);
}

}  // namespace
}  // namespace kdbxmill::xml_db
