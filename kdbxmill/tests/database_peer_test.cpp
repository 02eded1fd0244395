// Files written here open in other KDBX programs, and files they write open here, with every field,
// attachment and history version intact. The peers are Debian's keepassxc-cli and pykeepass; a
// suite skips only when its peer is not installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "format/database_file.hpp"
#include "format/crypto/digest.hpp"
#include "support/bytes.hpp"
#include "support/kdbx4_container.hpp"
#include "support/model_invariants.hpp"
#include "support/process.hpp"
#include "support/sample_database.hpp"
#include "support/test_constants.hpp"

namespace kdbxmill {
namespace {

namespace fs = std::filesystem;
using testing::config_with;
using testing::password_key;
using testing::test_password;
using testing::run_process;
using Bytes = std::vector<std::uint8_t>;
using Variant = Argon2KdfConfig::Variant;

// The interpreter is named by its full path, so another python3 that comes earlier on PATH, such
// as that of a virtual environment, is not picked up.
const std::string python = "/usr/bin/python3";

// Gives each test a scratch directory and the helpers to move whole files in and out of it. A
// derived fixture that may skip overrides SetUp and calls this one only once its peer is found.
class PeerTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run side by side apart. Tests within one process
    // share the name, so each relies on TearDown having emptied the place before it.
    fs::path dir = fs::temp_directory_path() / ("kdbxmill-db-peer-" + std::to_string(::getpid()));

    void SetUp() override { fs::create_directories(dir); }
    // GoogleTest runs this after a skipped SetUp too. The directory does not exist then, and
    // remove_all takes a missing path as nothing to remove.
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps the bytes as they are on disk. A path that cannot be opened gives an empty
    // vector, which shows up in the caller's comparison or parse.
    static Bytes slurp(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Replaces whatever the path held, which lets one test write the same name several times. The
    // stream is a temporary, so it is flushed and closed when the statement ends, before a peer is
    // started on the file.
    static void spill(const fs::path& path, std::span<const std::uint8_t> bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

class KeePassXcReadsOurFiles : public PeerTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so the directory is not created and the test body
        // does not run.
        if (!testing::find_program("keepassxc-cli"))
            GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc)";
        PeerTest::SetUp();
    }

    // keepassxc-cli with the password on its standard input, or with the key file alone.
    testing::ProcessResult cli(std::vector<std::string> args, const std::optional<std::string>& password,
                               const std::optional<fs::path>& key_file)
    {
        // The subcommand has to come first, then the shared options, then the caller's arguments.
        // With a key file alone, {"ls", "-R", path} becomes keepassxc-cli ls -q -k key.bin
        // --no-password -R path. args must hold at least the subcommand.
        std::vector<std::string> argv = {"keepassxc-cli", args.front(), "-q"};
        if (key_file) {
            argv.insert(argv.end(), {"-k", key_file->string()});
            if (!password)
                argv.push_back("--no-password");
        }
        argv.insert(argv.end(), args.begin() + 1, args.end());
        // The newline ends the line on which the peer reads the password. The offscreen platform
        // lets Qt start on a machine without a display.
        return run_process(argv, password ? *password + "\n" : "", {"QT_QPA_PLATFORM=offscreen"});
    }

    // Saves the sample database under the given config and key, then has the peer list it, show an
    // entry and export its attachments. An ASSERT that fails leaves only this function, so a
    // caller that loops over configs still goes on to the next one.
    void check(const DatabaseConfig& config, const std::optional<std::string>& password,
               const std::optional<Bytes>& key_file_bytes)
    {
        // One test calls this many times, so a failure has to say which combination it belongs to.
        // The kdf number is the index of the config type, which is the same for both Argon2
        // variants.
        SCOPED_TRACE(::testing::Message() << "cipher " << static_cast<int>(config.outer_cipher) << ", kdf "
                                          << config.kdf.index() << ", key file " << key_file_bytes.has_value());
        Database db = testing::sample_database();
        db.config = config;
        DatabaseKey key;
        if (password)
            key.password = SecretText(*password);
        // The same bytes go two ways: into our key as memory, and into a file for the peer, which
        // takes a path. The path stays empty without a key file, and cli() then leaves out -k.
        std::optional<fs::path> key_file;
        if (key_file_bytes) {
            key.keyfile = SecretBytes(*key_file_bytes);
            key_file = dir / "key.bin";
            spill(*key_file, *key_file_bytes);
        }
        Bytes file;
        ASSERT_TRUE(db.save(file, std::move(key)));
        const fs::path path = dir / "ours.kdbx";
        spill(path, file);

        // The listing indents by two spaces for each level, so the leading spaces show the parent:
        // Bank and Nested lie one level down, Note two. Each line is searched for on its own, so
        // the order of siblings is not checked.
        const auto ls = cli({"ls", "-R", path.string()}, password, key_file);
        ASSERT_EQ(ls.exit_code, 0) << ls.err;
        for (const char* line : {"Work/\n", "  Bank\n", "  Nested/\n", "    Note\n", "At the root\n"})
            EXPECT_NE(ls.out.find(line), std::string::npos) << line << " in\n" << ls.out;

        // -s makes the peer print protected values in the clear; without it the password would be
        // masked.
        const auto show = cli({"show", "-s", path.string(), "Work/Bank"}, password, key_file);
        ASSERT_EQ(show.exit_code, 0) << show.err;
        EXPECT_NE(show.out.find("UserName: alice\n"), std::string::npos) << show.out;
        EXPECT_NE(show.out.find("Password: p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93\n"), std::string::npos) << show.out;
        // With -a only the value of that one attribute is printed, so the whole output can be
        // compared instead of searched.
        const auto otp = cli({"show", "-s", "-a", "otp", path.string(), "Work/Bank"}, password, key_file);
        EXPECT_EQ(otp.out, "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV\n") << otp.err;

        for (const auto& [name, bytes] : {std::pair<std::string, Bytes>{"key.bin", {0, 1, 0xFF}},
                                          std::pair<std::string, Bytes>{"statement.pdf", {'%', 'P', 'D', 'F'}}}) {
            // The prefix matters: one attachment is called key.bin, just like the key file that
            // check() puts in this directory. Exported under its own name it would land on the key
            // file that the next command still needs.
            const fs::path out = dir / ("exported-" + name);
            const auto exported = cli({"attachment-export", path.string(), "Work/Bank", name, out.string()}, password, key_file);
            ASSERT_EQ(exported.exit_code, 0) << exported.err;
            EXPECT_EQ(slurp(out), bytes) << name;
        }
    }
};

TEST_F(KeePassXcReadsOurFiles, EveryCipherAndKdf)
{
    // Each of the three goes with each of the three ciphers below, which makes nine files written
    // and read.
    const KdfConfig kdfs[] = {AesKdfConfig{1000}, Argon2KdfConfig{Variant::D, 1 << 20, 2, 2, 0x13},
                              Argon2KdfConfig{Variant::ID, 1 << 20, 2, 2, 0x13}};
    for (const auto cipher : {OuterCipherConfig::AES256, OuterCipherConfig::Twofish, OuterCipherConfig::ChaCha20})
        for (const KdfConfig& kdf : kdfs)
            check(config_with(cipher, kdf), "correct horse", std::nullopt);
}

TEST_F(KeePassXcReadsOurFiles, KeyFile)
{
    // At 15 bytes this is neither a raw 32-byte key, nor 64 hex digits, nor an XML key file, so by
    // KeePass's rules both sides have to hash the content. The zero and high bytes rule out
    // handling it as text.
    const Bytes key_file = {'k', 'e', 'y', ' ', 'f', 'i', 'l', 'e', ' ', 0, 1, 2, 3, 0xFE, 0xFF};
    DatabaseConfig config = config_with(OuterCipherConfig::ChaCha20, Argon2KdfConfig{Variant::ID, 1 << 20, 2, 2, 0x13});
    check(config, std::string(test_password), key_file);
    // The second round opens with the key file alone, and uses the occasion to cover the other
    // inner cipher and an uncompressed body.
    config.inner_cipher = InnerCipherConfig::Salsa20;
    config.compression = CompressionConfig::None;
    check(config, std::nullopt, key_file);
}

// keepassxc prunes a history from the front of the file's list when it edits an entry: a file
// that lists it oldest first loses its oldest versions, not its newest.
TEST_F(KeePassXcReadsOurFiles, EditThereKeepsTheNewestHistory)
{
    Database db(config_with(), GroupId::new_v4(), kdbxmill::system_clock());
    // The limit travels in the file's metadata, and it is what the peer applies when it edits the
    // entry below.
    db.meta.history_max_items = 10;
    const EntryMut entry = db.root_group_mut().add_entry();
    entry->fields.insert_or_assign("Title", Value::make_unprotected("v0"));
    // Each turn puts the current version into the history and then retitles the current one. After
    // twelve turns the entry is titled v12 and its history holds the twelve versions v11 down to
    // v0, two more than the limit.
    for (int i = 1; i <= 12; ++i)
        entry.push_history()->fields.insert_or_assign("Title", Value::make_unprotected("v" + std::to_string(i)));
    Bytes file;
    ASSERT_TRUE(db.save(file, password_key(test_password)));
    const fs::path path = dir / "history.kdbx";
    spill(path, file);

    // The peer finds the entry by its current title and rewrites the file in place, adding the v12
    // version to the history as it does so.
    const auto edit = cli({"edit", path.string(), "v12", "-t", "edited"}, std::string(test_password), std::nullopt);
    ASSERT_EQ(edit.exit_code, 0) << edit.err;

    const auto edited = Database::parse(slurp(path), password_key(test_password), kdbxmill::system_clock());
    ASSERT_TRUE(edited) << edited.error().message();
    ASSERT_EQ(edited->entries.size(), 1u);
    const Entry& after = edited->entries.begin()->second;
    EXPECT_EQ(after.get("Title"), "edited");
    ASSERT_TRUE(after.history);
    std::vector<std::string> titles;
    for (const Entry& version : *after.history)
        titles.emplace_back(version.get("Title").value_or("?"));
    // Thirteen versions, v0 to v12, compete for ten places, so v0, v1 and v2 go. The model lists
    // the newest first.
    EXPECT_EQ(titles, (std::vector<std::string>{"v12", "v11", "v10", "v9", "v8", "v7", "v6", "v5", "v4", "v3"}));
}

// Characters XML cannot carry (U+0001, U+FFFE) are dropped from plain fields on save, so the file
// stays a document that every reader accepts.
TEST_F(KeePassXcReadsOurFiles, CharactersXmlCannotCarryAreDropped)
{
    Database db(config_with(), GroupId::new_v4(), kdbxmill::system_clock());
    const EntryMut entry = db.root_group_mut().add_entry();
    entry->fields.insert_or_assign("Title", Value::make_unprotected("Odd"));
    // The last three escaped bytes are U+FFFE in UTF-8. Both characters stand between words, so a
    // reader that cut the text off at one of them would show a shorter value than the one
    // expected.
    entry->fields.insert_or_assign("Notes", Value::make_unprotected("one\x01two\xEF\xBF\xBEthree"));
    Bytes file;
    ASSERT_TRUE(db.save(file, password_key(test_password)));

    // The file is read here first, so a difference that appears only in the peer's output below
    // can be told from one in our own save and parse.
    const auto here = Database::parse(file, password_key(test_password), kdbxmill::system_clock());
    ASSERT_TRUE(here) << here.error().message();
    EXPECT_EQ(here->entries.at(entry.id()).get("Notes"), "onetwothree");

    const fs::path path = dir / "odd.kdbx";
    spill(path, file);
    const auto notes = cli({"show", "-a", "Notes", path.string(), "Odd"}, std::string(test_password), std::nullopt);
    ASSERT_EQ(notes.exit_code, 0) << notes.err;
    EXPECT_EQ(notes.out, "onetwothree\n");
}

// The text attachment of testing::large_database.
Bytes large_text(const Database& db)
{
    // An entry maps attachment names to ids, and the bytes lie in the pool of the database under
    // that id, hence the two lookups. The first entry that has the name decides.
    for (const auto& [id, entry] : db.entries)
        if (const auto found = entry.attachments.find("text.txt"); found != entry.attachments.end()) {
            const auto bytes = db.attachments.at(found->second).data.bytes();
            return {bytes.begin(), bytes.end()};
        }
    return {};
}

// A file of many deflate chunks, encrypted as they came, opens in keepassxc with every entry, a
// protected value of the last one written, a history, and both attachments byte for byte, for
// every outer cipher.
TEST_F(KeePassXcReadsOurFiles, LargeFilesOfManyChunks)
{
    for (const auto cipher : {OuterCipherConfig::AES256, OuterCipherConfig::Twofish, OuterCipherConfig::ChaCha20}) {
        SCOPED_TRACE(::testing::Message() << "cipher " << static_cast<int>(cipher));
        const Database db = testing::large_database(3000, config_with(cipher));
        Bytes file;
        ASSERT_TRUE(db.save(file, password_key(test_password)));
        ASSERT_GT(file.size(), testing::large_noise_size);  // the noise, which does not compress, and more
        const fs::path path = dir / "large.kdbx";
        spill(path, file);
        const std::string password(test_password);

        // -f prints full paths in place of an indented tree, so each entry shows up as a group, a
        // slash and its title, and counting "/Entry " counts entries without counting groups.
        const auto ls = cli({"ls", "-R", "-f", path.string()}, password, std::nullopt);
        ASSERT_EQ(ls.exit_code, 0) << ls.err;
        std::size_t listed = 0;
        for (std::size_t at = ls.out.find("/Entry "); at != std::string::npos; at = ls.out.find("/Entry ", at + 1))
            ++listed;
        EXPECT_EQ(listed, 3000u);
        const auto show = cli({"show", "-s", "-a", "Password", path.string(), "Group 4/Entry 2999"}, password, std::nullopt);
        ASSERT_EQ(show.exit_code, 0) << show.err;
        EXPECT_EQ(show.out, "secret 2999\n");
        const auto exported_xml = cli({"export", "-f", "xml", path.string()}, password, std::nullopt);
        ASSERT_EQ(exported_xml.exit_code, 0) << exported_xml.err;
        std::size_t histories = 0;
        // An entry keeps all its old versions inside a single History element, so the count is
        // that of the entries, not of the versions.
        for (std::size_t at = exported_xml.out.find("<History>"); at != std::string::npos;
             at = exported_xml.out.find("<History>", at + 1))
            ++histories;
        EXPECT_EQ(histories, 3000u);
        // The check above showed that the current password has nothing after 2999, so the longer
        // value can only come from a history version. The XML export writes protected values in
        // the clear, which is why a plain search finds it.
        EXPECT_NE(exported_xml.out.find("secret 2999.2"), std::string::npos);

        for (const auto& [name, bytes] : {std::pair<std::string, Bytes>{"noise.bin", testing::large_noise()},
                                          std::pair<std::string, Bytes>{"text.txt", large_text(db)}}) {
            const fs::path out = dir / ("exported-" + name);
            const auto exported =
                cli({"attachment-export", path.string(), "Group 0/Entry 0", name, out.string()}, password, std::nullopt);
            ASSERT_EQ(exported.exit_code, 0) << exported.err;
            EXPECT_EQ(slurp(out), bytes) << name;
        }
    }
}

class PyKeePassFiles : public PeerTest {
protected:
    void SetUp() override
    {
        // The interpreter may be there without the module, so an import is tried as well. When the
        // interpreter itself is missing, the left side already decides and no process is started.
        if (!testing::find_program(python) ||
            run_process({python, "-c", "import pykeepass"}).exit_code != 0)
            GTEST_SKIP() << "pykeepass is not installed (Debian package python3-pykeepass)";
        PeerTest::SetUp();
    }
};

// Written by pykeepass: an entry with standard and custom fields (protected and plain), tags, an
// icon, an expiry, two attachments and two history versions; a second group with another entry.
const char* const pykeepass_writer = R"(
import sys, datetime, pykeepass
kp = pykeepass.create_database(sys.argv[1], password='pw')
work = kp.add_group(kp.root_group, 'Work', notes='group notes')
e = kp.add_entry(work, 'Bank', 'alice', 'v1', url='https://bank.example', notes='line 1\nline 2',
                 tags=['money', 'bank'], icon='5')
e.set_custom_property('PIN', '1234')
e._element.xpath('String[Key="PIN"]/Value')[0].set('Protected', 'True')
e.set_custom_property('Plain', 'x')
doc = kp.add_binary(b'hello attachment', compressed=True, protected=False)
blob = kp.add_binary(bytes(range(256)), compressed=False, protected=True)
e.add_attachment(doc, 'doc.txt')
e.add_attachment(blob, 'blob.bin')
e.expiry_time = datetime.datetime(2031, 5, 6, 7, 8, 9, tzinfo=datetime.timezone.utc)
e.expires = True
e.save_history()
e.password = 'v2'
e.save_history()
e.password = 'p\u00e4ssw\u00f6rd \u2713'
other = kp.add_group(kp.root_group, 'Other')
kp.add_entry(other, 'Mail', 'bob', '')
kp.save()
print(e.uuid)
)";

// Looks at current versions only, since history versions live inside their entry and not in
// db.entries. The pointer is null when no title matches, and otherwise points into db, so it must
// not outlive it.
const Entry* find_entry_titled(const Database& db, std::string_view title)
{
    for (const auto& [id, entry] : db.entries)
        if (entry.get("Title") == title)
            return &entry;
    return nullptr;
}

// The result is a string so that it compares with literals; it may hold zero bytes. A name the
// entry does not have makes at() throw, which fails the test.
std::string bytes_text(const Database& db, const Entry& entry, std::string_view name)
{
    const auto bytes = db.attachments.at(entry.attachments.at(std::string(name))).data.bytes();
    return {bytes.begin(), bytes.end()};
}

TEST_F(PyKeePassFiles, OpenHereWithEverythingIntact)
{
    const fs::path path = dir / "peer.kdbx";
    const auto run = run_process({python, "-c", pykeepass_writer, path.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    // The scripts spell the password out themselves, so it has to stay equal to test_password.
    auto opened = Database::parse(slurp(path), password_key(test_password), kdbxmill::system_clock());
    ASSERT_TRUE(opened) << opened.error().message();
    const Database& db = *opened;
    EXPECT_TRUE(model_invariants_hold(db));
    EXPECT_EQ(db.config.version.format, DatabaseVersion::Format::KDB4);

    const Entry* bank = find_entry_titled(db, "Bank");
    ASSERT_NE(bank, nullptr);
    // The script prints the uuid and a newline. The text form is 36 characters, 32 hex digits and
    // 4 hyphens, so the cut drops the newline.
    EXPECT_EQ(bank->id.to_string(), run.out.substr(0, 36));
    EXPECT_EQ(db.groups.at(bank->parent).name, "Work");
    EXPECT_EQ(db.groups.at(bank->parent).notes, "group notes");
    EXPECT_EQ(bank->get("UserName"), "alice");
    EXPECT_EQ(bank->get("Password"), "p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93");
    EXPECT_EQ(bank->get("URL"), "https://bank.example");
    EXPECT_EQ(bank->get("Notes"), "line 1\nline 2");
    EXPECT_EQ(bank->get("PIN"), "1234");
    EXPECT_TRUE(bank->fields.at("PIN").is_protected());
    EXPECT_EQ(bank->get("Plain"), "x");
    EXPECT_FALSE(bank->fields.at("Plain").is_protected());
    EXPECT_EQ(bank->tags, (std::vector<std::string>{"money", "bank"}));
    EXPECT_EQ(bank->icon, IconId::built_in(5));
    EXPECT_EQ(bank->times.expires, true);
    EXPECT_EQ(bank->times.expiry, Timestamp::from_civil({2031, 5, 6, 7, 8, 9, 0}));
    EXPECT_EQ(bytes_text(db, *bank, "doc.txt"), "hello attachment");
    std::string all_bytes;
    for (int i = 0; i < 256; ++i)
        all_bytes.push_back(static_cast<char>(i));
    EXPECT_EQ(bytes_text(db, *bank, "blob.bin"), all_bytes);
    EXPECT_TRUE(db.attachments.at(bank->attachments.at("blob.bin")).data.is_protected());

    ASSERT_TRUE(bank->history);
    ASSERT_EQ(bank->history->size(), 2u);
    // pykeepass appends each saved version: the newest comes first in the model.
    EXPECT_EQ((*bank->history)[0].get("Password"), "v2");
    EXPECT_EQ((*bank->history)[1].get("Password"), "v1");
    EXPECT_EQ((*bank->history)[0].get("PIN"), "1234");
    // The script added both attachments before it saved the first history version. The maps
    // compare equal only if old and current versions refer to the same pool ids, not to copies of
    // the bytes.
    EXPECT_EQ((*bank->history)[0].attachments, bank->attachments);

    const Entry* mail = find_entry_titled(db, "Mail");
    ASSERT_NE(mail, nullptr);
    // The field has to be present and empty: get() gives an optional, and an absent one would not
    // equal "".
    EXPECT_EQ(mail->get("Password"), "");
    EXPECT_EQ(db.groups.at(mail->parent).name, "Other");

    // Saved again here, the file opens in pykeepass with the same values.
    Database again = opened->clone_deep();
    again.config.version = DatabaseVersion::kdb4(1);
    Bytes file;
    ASSERT_TRUE(again.save(file, password_key(test_password)));
    spill(dir / "resaved.kdbx", file);
    // pykeepass numbers the history as the file lists it, so its history[0] is v1, the oldest,
    // while index 0 in our model is the newest. This checks that save turns the order round again.
    const auto reread = run_process(
        {python, "-c",
         "import sys, pykeepass\n"
         "kp = pykeepass.PyKeePass(sys.argv[1], password='pw')\n"
         "e = kp.find_entries(title='Bank', first=True)\n"
         "print(e.password, e.get_custom_property('PIN'), len(e.history), e.history[0].password,\n"
         "      [a.filename for a in sorted(e.attachments, key=lambda a: a.filename)], e.attachments[0].data[:5])\n",
         (dir / "resaved.kdbx").string()});
    ASSERT_EQ(reread.exit_code, 0) << reread.err;
    // The attachment names start at the first " [", so the part before it is the password, the
    // PIN, the number of history versions and the oldest password.
    EXPECT_EQ(reread.out.substr(0, reread.out.find(" [")), "p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93 1234 2 v1");
    EXPECT_NE(reread.out.find("['blob.bin', 'doc.txt']"), std::string::npos) << reread.out;
}

// pykeepass reads the same large file of many chunks: every entry, the last one's password and
// history, the protected attachment byte for byte.
TEST_F(PyKeePassFiles, ReadALargeFileOfManyChunks)
{
    const Database db = testing::large_database(3000, config_with(OuterCipherConfig::ChaCha20));
    Bytes file;
    ASSERT_TRUE(db.save(file, password_key(test_password)));
    const fs::path path = dir / "large.kdbx";
    spill(path, file);
    const auto read = run_process(
        {python, "-c",
         "import sys, hashlib, pykeepass\n"
         "kp = pykeepass.PyKeePass(sys.argv[1], password='pw')\n"
         "e = kp.find_entries(title='Entry 2999', first=True)\n"
         "z = kp.find_entries(title='Entry 0', first=True)\n"
         "a = [x for x in z.attachments if x.filename == 'noise.bin'][0]\n"
         "print(len(kp.entries), e.password, len(e.history), e.history[0].password, len(a.data),\n"
         "      hashlib.sha256(a.data).hexdigest())\n",
         path.string()});
    ASSERT_EQ(read.exit_code, 0) << read.err;
    const Bytes noise = testing::large_noise();
    const SecretKey32 digest = sha256_slices({std::span<const std::uint8_t>(noise)});
    // Python's print puts one space between its arguments, which this line rebuilds: entries,
    // password, history versions, first history password, attachment length and digest. Comparing
    // a digest keeps the large binary out of the process output.
    EXPECT_EQ(read.out, "3000 secret 2999 2 secret 2999.2 " + std::to_string(noise.size()) + " " +
                            testing::to_hex(digest.span()) + "\n");
}

}  // namespace
}  // namespace kdbxmill
