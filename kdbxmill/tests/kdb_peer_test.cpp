// KDB files written by File::KeePass (Debian's libfile-keepass-perl) open here with their tree,
// fields and attachments.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "format/database_file.hpp"
#include "support/kdbx4_container.hpp"
#include "support/model_invariants.hpp"
#include "support/process.hpp"
#include "support/tree_outline.hpp"
#include "support/test_constants.hpp"

namespace kdbxmill {
namespace {

using testing::entry_titled;
using testing::password_key;
using testing::test_password;
using testing::tree_outline;

// Groups at three levels, an entry with an attachment, entries without one; the password and
// key file come as arguments (an empty key-file path: password only).
constexpr const char* writer_script = R"PERL(
use strict;
use File::KeePass;
my ($path, $password, $keyfile) = @ARGV;
my $k = File::KeePass->new;
my $internet = $k->add_group({title => 'Internet'});
my $mail = $k->add_group({title => 'Mail', group => $internet});
my $deep = $k->add_group({title => 'Deep', group => $mail});
$k->add_group({title => 'Chat', group => $internet});
my $other = $k->add_group({title => 'Other'});
$k->add_entry({title => 'With file', username => 'alice', password => "p\xc3\xa4ssword",
               url => 'https://example.org/login', comment => "line one\nline two", group => $deep,
               binary => {'notes.txt' => "attached\x00bytes\xff"}});
$k->add_entry({title => 'Plain', username => 'bob', password => 'pw2', group => $other});
$k->add_entry({title => 'Top', username => '', password => '', group => $internet});
$k->save_db($path, $keyfile eq '' ? $password : [$password, $keyfile]);
)PERL";

// Holds the scratch directory and the Perl call that the tests share. Each test gets its own
// instance, so SetUp and TearDown create and remove the directory around it and no peer file
// outlives its test.
class FileKeePassFiles : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kdbxmill-kdb-peer-" + std::to_string(::getpid()));

    void SetUp() override
    {
        // Perl loads the module and runs a trivial program, so a nonzero exit means the module did
        // not load. The test body is then skipped, but TearDown still runs; remove_all accepts a
        // directory that was never created.
        if (testing::run_process({"perl", "-MFile::KeePass", "-e", "1"}).exit_code != 0)
            GTEST_SKIP() << "File::KeePass (libfile-keepass-perl) is not installed";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the script with the given key and returns the bytes of the file it saved. The check on
    // the exit code is an EXPECT because ASSERT cannot be used in a function that returns a value.
    // If Perl fails and leaves no file, the result is empty and the caller's parse fails.
    std::vector<std::uint8_t> write_with_peer(const std::string& password, const std::string& keyfile = {})
    {
        const auto path = dir / "peer.kdb";
        // An empty key file is still passed as an argument, so the script compares a defined empty
        // string and saves with the password alone.
        const auto run = testing::run_process({"perl", "-e", writer_script, path.string(), password, keyfile});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(FileKeePassFiles, TreeFieldsAndAttachments)
{
    const auto file = write_with_peer("secret");
    auto opened = Database::parse(file, password_key("secret"), kdbxmill::system_clock());
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    const Database& db = *opened;
    EXPECT_EQ(tree_outline(db), "Root{Internet[Top]{Mail{Deep[With file]},Chat},Other[Plain]}");
    // With unused attachments disallowed, an attachment stored in the database but referenced by
    // no entry fails here.
    EXPECT_TRUE(model_invariants_hold(db, {.allow_unused_attachments = false}));
    EXPECT_EQ(db.config.version.format, DatabaseVersion::Format::KDB);
    EXPECT_EQ(db.config.outer_cipher, OuterCipherConfig::AES256);

    const EntryRef with_file = entry_titled(db, "With file");
    EXPECT_EQ(with_file->get("UserName"), "alice");
    // The script gives the two UTF-8 bytes of the letter as escapes, and they must arrive
    // unchanged.
    EXPECT_EQ(with_file->get("Password"), "p\xC3\xA4ssword");
    EXPECT_TRUE(with_file->fields.at("Password").is_protected());
    EXPECT_EQ(with_file->get("URL"), "https://example.org/login");
    EXPECT_EQ(with_file->get("Notes"), "line one\nline two");
    ASSERT_EQ(with_file->attachments.size(), 1u);
    const Attachment& attachment = db.attachments.at(with_file->attachments.at("notes.txt"));
    const auto bytes = attachment.data.bytes();
    // The length is given because the literal holds a NUL: 8 bytes of "attached", the NUL, 5 of
    // "bytes" and 0xFF make 15.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("attached\0bytes\xFF", 15));

    // Entries without an attachment gain none.
    EXPECT_TRUE(entry_titled(db, "Plain")->attachments.empty());
    EXPECT_TRUE(entry_titled(db, "Top")->attachments.empty());
    EXPECT_EQ(entry_titled(db, "Plain")->get("Password"), "pw2");
    // The two entries without a file must not leave empty attachments in the shared store either.
    EXPECT_EQ(db.attachments.size(), 1u);
}

TEST_F(FileKeePassFiles, WrongPasswordIsRefused)
{
    const auto file = write_with_peer("secret");
    // Differs from the right password in the case of one letter.
    const auto message = Database::parse(file, password_key("Secret"), kdbxmill::system_clock()).error().message();
    EXPECT_EQ(message, "Incorrect key");
}

TEST_F(FileKeePassFiles, PasswordWithKeyFiles)
{
    // The three non-XML key-file forms both programs know: 64 hex digits, 32 raw bytes, anything else.
    const std::string contents[] = {std::string(64, 'a'), std::string(32, 'r'), "any other key file\n"};
    for (const auto& content : contents) {
        const auto keyfile = dir / "key.bin";
        // The temporary stream is flushed and closed at the end of this statement, before Perl
        // reads the file. Opening it truncates what the previous round left.
        std::ofstream(keyfile, std::ios::binary) << content;
        const auto file = write_with_peer(std::string(test_password), keyfile.string());
        DatabaseKey key = password_key(test_password);
        // Takes the same bytes that were written to disk, so both programs derive their key from
        // identical content.
        key.keyfile = SecretBytes(std::string_view(content));
        auto opened = Database::parse(file, std::move(key), kdbxmill::system_clock());
        ASSERT_TRUE(opened.has_value()) << opened.error().message() << " for " << content.size() << " bytes";
        EXPECT_EQ(entry_titled(*opened, "Plain")->get("UserName"), "bob");
        // The password alone must fail, which shows that the key file took part in the peer's key
        // and was not silently dropped.
        EXPECT_FALSE(Database::parse(file, password_key(test_password), kdbxmill::system_clock()).has_value());
    }
}

}  // namespace
}  // namespace kdbxmill
