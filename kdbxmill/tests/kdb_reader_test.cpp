/*
 * Builds KDB files record by record and checks what the opener makes of them, without another
 * program. A KdbContent collects group and entry fields, a recipe adds the header values,
 * write_kdb_file encrypts the result under a key, and Database::parse reads it back. Results are
 * compared as a tree outline, as single fields or as the text of the error. The header states its
 * record counts apart from the content, so the tests can make the two disagree. A few tests call
 * the header parser and the string helpers directly.
 */
#include <gtest/gtest.h>

#include <map>

#include "format/kdb/header.hpp"
#include "format/database_file.hpp"
#include "format/kdb/records.hpp"
#include "support/bytes.hpp"
#include "support/fake_clock.hpp"
#include "support/kdb_file.hpp"
#include "support/kdbx4_container.hpp"
#include "support/model_invariants.hpp"
#include "support/sample_database.hpp"
#include "support/tree_outline.hpp"
#include "support/test_constants.hpp"
#include "util/endian.hpp"

namespace kdbxmill {
namespace {

using testing::bytes_of;
using testing::entry_titled;
using testing::group_named;
using testing::KdbContent;
using testing::KdbFileRecipe;
using testing::password_key;
using testing::test_password;
using testing::tree_outline;
using testing::write_kdb_file;

// The counts are passed in, not derived from the content, so a test can state more or fewer
// records than it wrote.
KdbFileRecipe recipe_of(const KdbContent& content, std::uint32_t groups, std::uint32_t entries)
{
    KdbFileRecipe recipe;
    recipe.content = content.bytes();
    recipe.groups = groups;
    recipe.entries = entries;
    return recipe;
}

// Writes and opens with the same password, so a failure comes from the recipe and not from the
// key.
Result<Database, DatabaseOpenError> open_recipe(const KdbFileRecipe& recipe)
{
    return Database::parse(write_kdb_file(recipe, password_key(test_password)), password_key(test_password), kdbxmill::system_clock());
}

// Gives "opened" on success, so a table can hold successes and error messages in one column and a
// file accepted by mistake shows up as a plain mismatch.
std::string kdb_open_error(const KdbFileRecipe& recipe)
{
    const auto opened = open_recipe(recipe);
    return opened ? std::string("opened") : opened.error().message();
}

std::string kdb_open_error(const KdbContent& content, std::uint32_t groups, std::uint32_t entries)
{
    return kdb_open_error(recipe_of(content, groups, entries));
}

// Each byte holds its own offset, so a value read shows both where it came from and its byte
// order. The flags at offset 8 are bytes 08 09 0A 0B, which read little-endian as 0x0B0A0908. The
// transform seed starts at 88, so its last byte is 88 + 31 = 119, and the rounds fill 120 to 123.
TEST(KdbHeader, ReadsEveryFieldAndNeedsAll124Bytes)
{
    std::vector<std::uint8_t> file(124);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i);
    const KdbHeader header = kdb_parse_header(file).value();
    EXPECT_EQ(header.flags, 0x0B0A0908u);
    EXPECT_EQ(header.version, 0x0F0E0D0Cu);
    EXPECT_EQ(header.master_seed[0], 16);
    EXPECT_EQ(header.encryption_iv[15], 47);
    EXPECT_EQ(header.group_count, 0x33323130u);
    EXPECT_EQ(header.entry_count, 0x37363534u);
    EXPECT_EQ(header.content_hash[0], 56);
    EXPECT_EQ(header.transform_seed[31], 119);
    EXPECT_EQ(header.transform_rounds, 0x7B7A7978u);

    // With 123 bytes the last field, the rounds, is one byte short.
    file.pop_back();
    EXPECT_EQ(kdb_parse_header(file).error().message(), "Unexpected end of file");
    // The same through the opener, which recognises the signatures.
    store_le<std::uint32_t>(file, 0x9AA2D903);
    // The two signatures sit at offsets 0 and 4. Without them the opener would not take the bytes
    // for a KDB file and the short header would not be reached.
    store_le<std::uint32_t>(std::span(file).subspan(4), 0xB54BFB65);
    EXPECT_EQ(Database::parse(file, password_key(test_password), kdbxmill::system_clock()).error().message(), "Unexpected end of file");
}

// Groups come as a flat list whose level gives the nesting: Chat at level 1 follows Deep at level
// 2, so it closes Deep and Mail and lands under Internet. Entries name their group by id and may
// come in any order; "deep one" and "deep two" keep theirs although others stand between them.
// Group id 0, which no record here defines, means the root.
TEST(KdbReader, GroupsAndEntriesBecomeATree)
{
    KdbContent content;
    content.group(10, "Internet", 0).group(11, "Mail", 1).group(12, "Deep", 2).group(13, "Chat", 1).group(14, "Other", 0);
    content.entry(12, "deep one").entry(10, "top").entry(14, "other").entry(12, "deep two").entry(0, "in root");
    const Database db = open_recipe(recipe_of(content, 5, 5)).value();
    EXPECT_EQ(tree_outline(db), "Root[in root]{Internet[top]{Mail{Deep[deep one,deep two]},Chat},Other[other]}");
    EXPECT_TRUE(model_invariants_hold(db));
    // The file stores no UUID for the root, so the reader has to make one.
    EXPECT_FALSE(db.root.uuid.is_nil());
}

// A KDB file has no record of its root group: the clock given to the open stamps it, and stays
// with the database for its edits.
TEST(KdbReader, TheRootGroupIsStampedByTheGivenClock)
{
    KdbContent content;
    content.group(10, "Internet", 0);
    const FakeClock clock(1800000000);
    Database db = Database::parse(write_kdb_file(recipe_of(content, 1, 0), password_key(test_password)), password_key(test_password),
                                  clock)
                      .value();
    EXPECT_EQ(db.root_group()->times, Times::for_new_item(FakeClock::at(1800000000)));
    // An entry added after the open gets the same time, which shows that the database went on
    // using the given clock and did not turn to the system's.
    EXPECT_EQ(db.root_group_mut().add_entry()->times.creation, FakeClock::at(1800000000));
}

TEST(KdbReader, ConfigComesFromTheHeader)
{
    KdbFileRecipe recipe;
    recipe.content = KdbContent().group(1, "g", 0).bytes();
    recipe.groups = 1;
    // The low half is the minor version, so 0x00030004 must come out as KDB version 4.
    recipe.version = 0x00030004;
    recipe.rounds = 1234;
    const Database db = open_recipe(recipe).value();
    EXPECT_EQ(db.config.version, DatabaseVersion::kdb(4));
    EXPECT_EQ(db.config.outer_cipher, OuterCipherConfig::AES256);
    EXPECT_EQ(db.config.compression, CompressionConfig::None);
    EXPECT_EQ(db.config.inner_cipher, InnerCipherConfig::Plain);
    // The header's round count becomes the parameter of the AES key derivation.
    EXPECT_EQ(db.config.kdf, KdfConfig(AesKdfConfig{1234}));
    EXPECT_FALSE(db.config.public_custom_data.has_value());
}

// The flags name the cipher, while the recipe's twofish switch sets how the content is really
// encrypted. The two are separate so that a file opens only when the reader picks the cipher the
// content was written with.
TEST(KdbReader, CipherFromTheFlags)
{
    struct Case {
        std::uint32_t flags;
        bool twofish;
        const char* outcome;
    };
    const Case cases[] = {
        {0x2, false, "opened"},
        {0xA, false, "opened"},  // AES-256 wins over Twofish
        {0x8, true, "opened"},
        {0x1, false, "Invalid fixed cipher ID: 1"},
        {0x0, false, "Invalid fixed cipher ID: 0"},
        {0xF0, false, "Invalid fixed cipher ID: 240"},
    };
    for (const Case& c : cases) {
        KdbFileRecipe recipe;
        recipe.flags = c.flags;
        recipe.twofish = c.twofish;
        recipe.content = KdbContent().group(1, "g", 0).bytes();
        recipe.groups = 1;
        EXPECT_EQ(kdb_open_error(recipe), c.outcome) << c.flags;
        if (std::string(c.outcome) == "opened") {
            EXPECT_EQ(open_recipe(recipe)->config.outer_cipher, c.twofish ? OuterCipherConfig::Twofish : OuterCipherConfig::AES256);
        }
    }
}

// The flags are invalid as well, so the message tells which check ran first. Moving the cipher
// check ahead of the key check would turn it into the cipher error.
TEST(KdbReader, KeyFaultsComeBeforeTheCipherFlags)
{
    KdbFileRecipe recipe;
    recipe.flags = 0x1;
    recipe.content = KdbContent().bytes();
    const auto file = write_kdb_file(recipe, password_key(test_password));
    DatabaseKey composite_only;
    // A ready composite key has neither password nor key file. KDB counts it as having no
    // components, the same as an empty key.
    composite_only.composite = SecretKey32(std::array<std::uint8_t, 32>{});
    EXPECT_EQ(Database::parse(file, std::move(composite_only), kdbxmill::system_clock()).error().message(), "The key contains no components");
    EXPECT_EQ(Database::parse(file, DatabaseKey(), kdbxmill::system_clock()).error().message(), "The key contains no components");
}

DatabaseKey keyfile_key(std::string_view contents)
{
    DatabaseKey key;
    key.keyfile = SecretBytes(contents);
    return key;
}

TEST(KdbReader, KeyFileAloneOrWithPassword)
{
    const std::string raw(32, 'k');
    KdbFileRecipe recipe = recipe_of(KdbContent().group(1, "g", 0), 1, 0);
    // Makes a fresh key for each call, since writing and each open take a key of their own.
    const auto both = [&] {
        DatabaseKey key = password_key(test_password);
        key.keyfile = SecretBytes(std::string_view(raw));
        return key;
    };
    const auto file = write_kdb_file(recipe, both());
    EXPECT_TRUE(Database::parse(file, both(), kdbxmill::system_clock()).has_value());
    // Each half alone must fail, so neither the password nor the key file can be ignored when both
    // were used.
    EXPECT_FALSE(Database::parse(file, password_key(test_password), kdbxmill::system_clock()).has_value());
    EXPECT_FALSE(Database::parse(file, keyfile_key(raw), kdbxmill::system_clock()).has_value());

    // Alone, the key file's element is the composite key as it is.
    const auto keyfile_only = write_kdb_file(recipe, keyfile_key(raw));
    EXPECT_TRUE(Database::parse(keyfile_only, keyfile_key(raw), kdbxmill::system_clock()).has_value());

    // An XML key file whose data is 16 bytes cannot stand alone as the 32-byte key.
    const auto short_xml = "<KeyFile><Meta><Version>1.0</Version></Meta><Key><Data>AAECAwQFBgcICQoLDA0ODw==</Data></Key></KeyFile>";
    // The complaint is about the key file itself, not "Incorrect key": its length is wrong
    // whatever the database holds.
    EXPECT_EQ(Database::parse(keyfile_only, keyfile_key(short_xml), kdbxmill::system_clock()).error().message(), "Invalid keyfile format");
}

TEST(KdbReader, WrongKeyAndDamagedContent)
{
    KdbFileRecipe recipe = recipe_of(KdbContent().group(1, "g", 0), 1, 0);
    const auto file = write_kdb_file(recipe, password_key(test_password));
    // Near misses, one in letter case and one with a trailing space: passwords are neither folded
    // nor trimmed.
    for (const auto* password : {"not it", "Pw", "pw "}) {
        const auto wrong = Database::parse(file, password_key(password), kdbxmill::system_clock());
        EXPECT_EQ(wrong.error().message(), "Incorrect key") << password;
        EXPECT_TRUE(wrong.error().is_incorrect_key()) << password;
    }

    // The key is right, but the header's hash no longer matches the content. The reader cannot
    // tell this from a wrong key, so both give the same error and the same is_incorrect_key
    // answer.
    recipe.content_hash = std::array<std::uint8_t, 32>{};
    EXPECT_EQ(kdb_open_error(recipe), "Incorrect key");
    EXPECT_TRUE(open_recipe(recipe).error().is_incorrect_key());

    // A ciphertext that is not whole blocks is damaged, whatever the key.
    auto cut = write_kdb_file(recipe_of(KdbContent().group(1, "g", 0), 1, 0), password_key(test_password));
    cut.pop_back();
    EXPECT_EQ(Database::parse(cut, password_key(test_password), kdbxmill::system_clock()).error().message(), "Padding error");
    // Nothing after the header.
    cut.resize(124);
    EXPECT_EQ(Database::parse(cut, password_key(test_password), kdbxmill::system_clock()).error().message(), "Padding error");
}

// The padding is valid and the content hash matches, but no bytes remain. That is an error even
// though the header asks for no records; the next test shows that the same counts open when there
// is content.
TEST(KdbReader, ContentThatDecryptsToNothing)
{
    EXPECT_EQ(kdb_open_error(KdbContent(), 0, 0), "Unexpected end of file");
}

// The counts decide how much is read. The group and the entry are present in the content, but with
// both counts at zero neither is read, and the one group left is the root.
TEST(KdbReader, StatedCountsOfZeroLeaveOnlyTheRoot)
{
    KdbContent content;
    content.group(1, "ignored", 0).entry(1, "ignored too");
    const Database db = open_recipe(recipe_of(content, 0, 0)).value();
    EXPECT_EQ(tree_outline(db), "Root");
    EXPECT_EQ(db.groups.size(), 1u);
    EXPECT_TRUE(db.entries.empty());
}

// Reading stops when the stated number of entries is done. The trailing field has a type no entry
// may contain, so reading on would be an error.
TEST(KdbReader, BytesAfterTheLastEntryAreIgnored)
{
    KdbContent content;
    content.group(1, "g", 0).entry(1, "e").field(0x1234, bytes_of("garbage"));
    EXPECT_EQ(tree_outline(open_recipe(recipe_of(content, 1, 1)).value()), "Root{g[e]}");
}

// Each case breaks one rule and is well formed up to that point, so its message belongs to that
// rule. Several have no end field, because the fault is raised as soon as the bad field is read.
TEST(KdbReader, RecordErrors)
{
    struct Case {
        const char* name;
        KdbContent content;
        std::uint32_t groups;
        std::uint32_t entries;
        const char* error;
    };
    // A valid group with id 1, so that the entry cases get past the group records before they
    // fail.
    const auto group = [] { return KdbContent().group(1, "g", 0); };
    // A group may lie at most one level below the one before it, and the number after "expected"
    // is that limit. After levels 0 and 1 the limit is 2, so a level of 3 is refused. A missing
    // level or id is noticed when the record ends and is reported as None.
    const std::vector<Case> cases = {
        {"group level skips one", KdbContent().group(1, "a", 0).group(2, "b", 2), 2, 0,
         "Invalid group level: got Some(2), expected 1"},
        {"group without level", KdbContent().u32(1, 1).text(2, "a").end(), 1, 0,
         "Invalid group level: got None, expected 1"},
        {"group without id", KdbContent().text(2, "a").u16(8, 0).end(), 1, 0, "Invalid group ID: None"},
        {"deep level after deep groups", KdbContent().group(1, "a", 0).group(2, "b", 1).group(3, "c", 3), 3, 0,
         "Invalid group level: got Some(3), expected 2"},
        {"group time of 4 bytes", KdbContent().u32(3, 0), 1, 0, "Field of type 3 has invalid length 4, expected 5"},
        {"group end of length 1", KdbContent().u32(1, 1).field(0xFFFF, bytes_of("x")), 1, 0,
         "Field of type 65535 has invalid length 1, expected 0"},
        {"group level of 4 bytes", KdbContent().u32(8, 0), 1, 0, "Field of type 8 has invalid length 4, expected 2"},
        {"group field type 10", KdbContent().u32(1, 1).u32(10, 0), 1, 0, "Invalid group field type: 10"},
        {"entry field type 15", group().u32(2, 1).u32(15, 0), 1, 1, "Invalid entry field type: 15"},
        {"entry UUID of 4 bytes", group().u32(1, 0), 1, 1, "Field of type 1 has invalid length 4, expected 16"},
        {"entry time of 2 bytes", group().u16(10, 0), 1, 1, "Field of type 10 has invalid length 2, expected 5"},
        {"entry in unknown group", group().entry(42, "e"), 1, 1, "Invalid group ID: Some(42)"},
        {"entry without group", group().text(4, "e").end(), 1, 1, "Invalid group ID: None"},
        {"group cut inside a field", KdbContent().u32(1, 1).field(2, bytes_of("name")), 1, 0, "Unexpected end of file"},
        {"fewer groups than stated", group(), 2, 0, "Unexpected end of file"},
        {"fewer entries than stated", group().entry(1, "e"), 1, 2, "Unexpected end of file"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kdb_open_error(c.content, c.groups, c.entries), c.error) << c.name;
}

TEST(KdbReader, FieldCutShortIsEndOfFile)
{
    // The content is cut inside the field head, after the type and inside the data: the stated
    // length of 1000 bytes is never taken on trust.
    for (const std::size_t keep : {1u, 2u, 5u, 7u}) {
        std::vector<std::uint8_t> content = KdbContent().u32(1, 1).bytes();
        // The first field takes 10 bytes: 2 of type, 4 of length and 4 of data. Cutting there
        // drops whatever might follow, and the next resize adds the kept bytes as zeros.
        content.resize(10);
        content.resize(10 + keep);
        content[10] = 2;  // name field
        if (keep > 2)
            content[12] = 0xE8, content[13] = 0x03;  // length 1000
        KdbFileRecipe recipe;
        recipe.content = content;
        recipe.groups = 1;
        EXPECT_EQ(kdb_open_error(recipe), "Unexpected end of file") << keep;
    }
}

// Before the first group the limit is already 1, as if a group of level 0 had come before. Group
// "a" at level 1 therefore opens and hangs from the root, "b" at level 2 goes inside it, and "c"
// at level 0 returns to the root.
TEST(KdbReader, FirstGroupOfLevelOneGoesUnderTheRoot)
{
    KdbContent content;
    content.group(1, "a", 1).group(2, "b", 2).group(3, "c", 0);
    EXPECT_EQ(tree_outline(open_recipe(recipe_of(content, 3, 0)).value()), "Root{a{b},c}");
}

// Deeper trees would reach the model's recursive walks (deletion, copies, writing) at depths no
// KDBX document can produce. Everything that opens saves as KDBX 4 and opens again, even once an
// entry in the deepest group has a history.
TEST(KdbReader, GroupsNestNoDeeperThanASaveCanWrite)
{
    constexpr std::uint16_t deepest = 119;
    // A single line of groups, one per level from 0 to the last. Ids are the level plus one, so no
    // group takes id 0, which stands for the root.
    const auto chain = [](std::uint16_t last_level) {
        KdbContent content;
        for (std::uint16_t level = 0; level <= last_level; ++level)
            content.group(level + 1u, "g", level);
        content.entry(last_level + 1u, "deepest");
        return recipe_of(content, last_level + 1u, 1);
    };
    auto opened = open_recipe(chain(deepest));
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    // Levels 0 to 119 make 120 groups, and the root makes 121.
    EXPECT_EQ(opened->groups.size(), deepest + 2u);

    Database& db = *opened;
    // The configuration read from a KDB file is replaced before saving, so that the database is
    // written as KDBX 4.
    db.config = testing::config_with();
    const EntryMut entry = db.entry_mut(entry_titled(db, "deepest").id()).value();
    // A history puts an entry inside the entry, which adds nesting below the deepest group in the
    // saved document.
    entry.push_history()->fields.insert_or_assign("Password", Value::make_protected(SecretText("new")));
    std::vector<std::uint8_t> saved;
    const auto save = db.save(saved, password_key(test_password));
    ASSERT_TRUE(save.has_value()) << save.error().message();
    const auto again = Database::parse(saved, password_key(test_password), kdbxmill::system_clock());
    ASSERT_TRUE(again.has_value()) << again.error().message();
    // Found by the id it had before the save, so the entry's identity must survive the round trip
    // too.
    EXPECT_EQ(again->entries.at(entry.id()).history->size(), 1u);

    // One level more is refused at the open, not later when the database is saved.
    EXPECT_EQ(kdb_open_error(chain(deepest + 1)),
              "Invalid group level: 120 is deeper than the deepest level allowed, 119");
}

// Both groups with id 5 stay in the tree, but an entry that names 5 goes to the second. The same
// rule lets a group with id 0 take over from the root, so "e0" lands in "zero".
TEST(KdbReader, GroupIdSeenAgainNamesTheNewerGroup)
{
    KdbContent content;
    content.group(5, "first", 0).group(5, "second", 0).group(0, "zero", 0).entry(5, "e5").entry(0, "e0");
    EXPECT_EQ(tree_outline(open_recipe(recipe_of(content, 3, 2)).value()), "Root{first,second[e5],zero[e0]}");
}

// The last value of a repeated field counts. Level 3 would be refused for a first group, so the
// file opens only because the level is judged when the record ends, after 0 has replaced it.
TEST(KdbReader, RepeatedGroupFieldsReplaceEarlierOnes)
{
    KdbContent content;
    content.u32(1, 1).text(2, "old").u16(8, 3).text(2, "new").u16(8, 0).u32(9, 7).u32(7, 1).end();
    EXPECT_EQ(tree_outline(open_recipe(recipe_of(content, 1, 0)).value()), "Root{new}");
}

TEST(KdbReader, EntryFields)
{
    KdbContent content;
    content.group(1, "g", 0);
    content.u32(2, 1).field(1, std::vector<std::uint8_t>(16, 0xAB)).u32(3, 5);
    // The lengths are explicit because a plain literal would end at its first NUL. The reader has
    // to strip the trailing NULs, or the title would not be found below.
    content.text(4, std::string_view("Title\0\0", 7)).text(5, "https://example.org").text(6, "user");
    content.text(7, std::string_view("old", 3)).text(7, std::string_view("p\xC3\xA4ss\0", 6));
    // 0xFF is never valid in UTF-8, so it becomes U+FFFD, the bytes EF BF BD, and does not fail
    // the open. The time fields need just their 5 bytes here.
    content.text(8, "bad \xFF byte").field(9, std::vector<std::uint8_t>(5)).field(12, std::vector<std::uint8_t>(5));
    content.field(0, bytes_of("skipped")).end();
    const Database db = open_recipe(recipe_of(content, 1, 1)).value();
    const EntryRef entry = entry_titled(db, "Title");
    // Title, URL, UserName, Password and Notes. The other field types read here must not show up
    // as fields of the entry.
    EXPECT_EQ(entry->fields.size(), 5u);
    EXPECT_EQ(entry->get("URL"), "https://example.org");
    EXPECT_EQ(entry->get("UserName"), "user");
    EXPECT_EQ(entry->get("Password"), "p\xC3\xA4ss");
    EXPECT_EQ(entry->get("Notes"), "bad \xEF\xBF\xBD byte");
    // Protection is set by the reader, for the password alone.
    for (const auto& [name, value] : entry->fields)
        EXPECT_EQ(value.is_protected(), name == "Password") << name;
    // The UUID stored in the file is read and checked for length but not adopted; the entry gets
    // another.
    EXPECT_NE(entry->id.uuid, Uuid::from_bytes(std::array<std::uint8_t, 16>{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB,
                                                                            0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}));
    EXPECT_TRUE(entry->attachments.empty());
}

TEST(KdbReader, EntriesAndGroupsGetTheTimesOfNewItems)
{
    const Database db = open_recipe(recipe_of(KdbContent().group(1, "g", 0).entry(1, "e"), 1, 1)).value();
    // The list holds copies of both Times, so the loop needs nothing from the temporary handles.
    // The moment of the open is unknown with the system clock, so each set is compared with a new
    // item's times built from its own creation time.
    for (const Times& times : {group_named(db, "g")->times, entry_titled(db, "e")->times}) {
        ASSERT_TRUE(times.creation.has_value());
        EXPECT_EQ(times, Times::for_new_item(*times.creation));
    }
}

// The entry's attachments as name -> bytes, every one protected and used by this entry alone.
std::map<std::string, std::string> attachments_of(const Database& db, std::string_view title)
{
    const EntryRef entry = entry_titled(db, title);
    std::map<std::string, std::string> out;
    for (const auto& [name, id] : entry->attachments) {
        const Attachment& attachment = db.attachments.at(id);
        EXPECT_TRUE(attachment.data.is_protected()) << name;
        EXPECT_EQ(attachment.users.size(), 1u) << name;
        const auto bytes = attachment.data.bytes();
        // Built from a pair of iterators, so bytes after a NUL are kept.
        out[name] = std::string(bytes.begin(), bytes.end());
    }
    return out;
}

// Field 13 is an attachment's name and field 14 its body. A pair with both empty means no
// attachment; if one of them has content, the attachment exists, so an empty file and a nameless
// one are both kept.
TEST(KdbReader, Attachments)
{
    using Map = std::map<std::string, std::string>;
    KdbContent content;
    content.group(1, "g", 0);
    content.u32(2, 1).text(4, "file").text(13, "a.txt").text(14, std::string_view("hel\0lo", 6)).end();
    content.u32(2, 1).text(4, "no attachment").text(13, "").text(14, "").end();
    content.u32(2, 1).text(4, "empty body").text(13, "empty.txt").text(14, "").end();
    content.u32(2, 1).text(4, "nameless").text(13, "").text(14, "data").end();
    // The third pair reuses the name "x", so its body replaces the first and "y" is untouched.
    content.u32(2, 1).text(4, "three pairs").text(13, "x").text(14, "1").text(13, "y").text(14, "2").text(13, "x").text(14, "3").end();
    const Database db = open_recipe(recipe_of(content, 1, 5)).value();
    EXPECT_EQ(attachments_of(db, "file"), (Map{{"a.txt", std::string("hel\0lo", 6)}}));
    EXPECT_EQ(attachments_of(db, "no attachment"), Map{});
    EXPECT_EQ(attachments_of(db, "empty body"), (Map{{"empty.txt", ""}}));
    EXPECT_EQ(attachments_of(db, "nameless"), (Map{{"", "data"}}));
    EXPECT_EQ(attachments_of(db, "three pairs"), (Map{{"x", "3"}, {"y", "2"}}));
    // One from "file", one from "empty body", one from "nameless" and two from "three pairs". The
    // replaced body of "x" must be gone from the store, or there would be 6.
    EXPECT_EQ(db.attachments.size(), 5u);
    EXPECT_TRUE(model_invariants_hold(db, {.allow_unused_attachments = false}));
}

// A pair is complete once both halves have been seen, in whichever order. A half left over at the
// end of an entry is kept, and the attachment goes to the entry that supplies the other half.
TEST(KdbReader, AttachmentHalvesPairInEitherOrderAndWaitAcrossEntries)
{
    using Map = std::map<std::string, std::string>;
    KdbContent body_first;
    body_first.group(1, "g", 0).u32(2, 1).text(4, "body first").text(14, "B").text(13, "b.bin").end();
    EXPECT_EQ(attachments_of(open_recipe(recipe_of(body_first, 1, 1)).value(), "body first"), (Map{{"b.bin", "B"}}));

    KdbContent halves;
    halves.group(1, "g", 0);
    // This name finds no body before its entry ends, so the entry has no attachment and the name
    // waits for the next one.
    halves.u32(2, 1).text(4, "name only").text(13, "carried").end();
    halves.u32(2, 1).text(4, "body only").text(14, "late").end();
    const Database db = open_recipe(recipe_of(halves, 1, 2)).value();
    EXPECT_EQ(attachments_of(db, "name only"), Map{});
    EXPECT_EQ(attachments_of(db, "body only"), (Map{{"carried", "late"}}));
}

// Trailing NULs are removed and inner ones kept. The unfinished three-byte sequence E2 82 becomes
// one replacement character, not one per byte. The secret variant must repair and trim the same
// way.
TEST(KdbReader, KdbStringRepairsAndTrims)
{
    EXPECT_EQ(kdb_string(bytes_of(std::string_view("abc\0\0", 5))), "abc");
    EXPECT_EQ(kdb_string(bytes_of(std::string_view("a\0b\0", 4))), std::string_view("a\0b", 3));
    EXPECT_EQ(kdb_string(bytes_of("\xE2\x82")), "\xEF\xBF\xBD");
    EXPECT_EQ(kdb_string({}), "");
    EXPECT_EQ(kdb_secret_string(bytes_of(std::string_view("\xC3\xA4\xFF\0", 4))).view(), "\xC3\xA4\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kdbxmill
