#include "ssh/entries/key_file_policy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ssh/entries/key_text_file.hpp"
#include "support/entry_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::ssh {
namespace {

namespace fs = std::filesystem;

TEST(KeyFilePolicy, VariablesAndTheTildeExpand)
{
    const std::optional<std::string> home = "/home/ann";
    struct Case {
        std::string name;
        std::string with_home;
        std::string without_home;
    };
    const std::vector<Case> cases = {
        {"$HOME/.ssh/id", "/home/ann/.ssh/id", "/.ssh/id"},
        {"${HOME}/.ssh/id", "/home/ann/.ssh/id", "/.ssh/id"},
        {"~/.ssh/id", "/home/ann/.ssh/id", "~/.ssh/id"},
        {"$USER_1/id", "/id", "/id"},
        {"${A B}x", "x", "x"},
        {"${FOO", "${FOO", "${FOO"},
        {"${}x", "${}x", "${}x"},
        {"$", "$", "$"},
        {"a$-b$", "a$-b$", "a$-b$"},
        {"~", "~", "~"},
        {"~ann/id", "~ann/id", "~ann/id"},
        {"x/~/y", "x/~/y", "x/~/y"},
        {"$HOMEDIR/x", "/x", "/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand_key_file_name(c.name, home), c.with_home) << c.name;
        EXPECT_EQ(expand_key_file_name(c.name, std::nullopt), c.without_home) << c.name;
    }
}

TEST(KeyFilePolicy, KeyFilesLieInTheDatabaseFolderOrInSshOfHome)
{
    const fs::path database = "/data/dbs/vault.kdbx";
    const std::optional<std::string> home = "/home/ann";
    const std::string outside = " is outside the database's folder and ~/.ssh";
    struct Case {
        std::string name;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"id_ed25519", "/data/dbs/id_ed25519"},
        {"keys/work", "/data/dbs/keys/work"},
        {"/data/dbs/k", "/data/dbs/k"},
        {"~/.ssh/id_rsa", "/home/ann/.ssh/id_rsa"},
        {"$HOME/.ssh/deep/k", "/home/ann/.ssh/deep/k"},
        {"${NOTHING}", "/data/dbs/"},
        {"../dbs/k", "/data/dbs/../dbs/k" + outside},
        {"/home/ann/.ssh/../k", "/home/ann/.ssh/../k" + outside},
        {"/home/ann/.sshkeys/k", "/home/ann/.sshkeys/k" + outside},
        {"/data/dbsx/k", "/data/dbsx/k" + outside},
        {"/etc/ssh/ssh_host_ed25519_key", "/etc/ssh/ssh_host_ed25519_key" + outside},
        {"~/id", "/home/ann/id" + outside},
    };
    for (const Case& c : cases) {
        const auto path = key_file_path(database, c.name, home);
        EXPECT_EQ(path ? path->string() : path.error(), c.answer) << c.name;
    }
    EXPECT_EQ(key_file_path(database, "/home/ann/.ssh/k", std::nullopt).error(),
              "/home/ann/.ssh/k" + outside);
    for (const fs::path& db : {fs::path("/vault.kdbx"), fs::path("vault.kdbx")})
        EXPECT_EQ(key_file_path(db, "k", home).error(), "the database's folder is not one to read keys from") << db;
}

class KeyFileReading : public ::testing::Test {
protected:
    KeyFileReading()
    {
        fs::create_directories(dir / "home/.ssh");
        environment.home = (dir / "home").string();
        settings.location = KeeAgentSettings::Location::File;
        settings.allow = true;
        entry_id = testing::add_entry(db, db.root, {{"Title", "t"}}).id();
    }
    kdbxmill::Result<ResolvedKey, std::string> resolve(std::string name)
    {
        settings.name = std::move(name);
        return resolve_key_file(dir / "vault.kdbx", kdbxmill::EntryRef(db, entry_id), settings, environment);
    }

    testing::TempDir dir;
    KeyFileEnvironment environment;
    KeeAgentSettings settings;
    kdbxmill::Database db = testing::empty_database();
    kdbxmill::EntryId entry_id;
};

TEST_F(KeyFileReading, FilesAreReadUpToOneMebibyte)
{
    testing::write_file(dir / "id_ed25519", std::string(max_key_file_size, 'k'));
    const auto beside = resolve("id_ed25519");
    ASSERT_TRUE(beside) << beside.error();
    EXPECT_EQ(beside->text.size(), max_key_file_size);
    EXPECT_EQ(beside->name, "id_ed25519");
    EXPECT_EQ(beside->source, "file " + (dir / "id_ed25519").string());

    testing::write_file(dir / "big", std::string(max_key_file_size + 1, 'k'));
    EXPECT_EQ(resolve("big").error(), (dir / "big").string() + " is too large to be a private key");
}

TEST_F(KeyFileReading, HomeVariablesReachTheSameFile)
{
    testing::write_file(dir / "home/.ssh/id", "key text");
    for (const std::string name : {"~/.ssh/id", "$HOME/.ssh/id", "${HOME}/.ssh/id"}) {
        const auto key = resolve(name);
        ASSERT_TRUE(key) << name << ": " << key.error();
        EXPECT_EQ(key->text.view(), "key text");
        EXPECT_EQ(key->source, "file " + (dir / "home/.ssh/id").string());
    }
}

TEST_F(KeyFileReading, UnreadablePathsNameTheirReason)
{
    EXPECT_EQ(resolve("missing").error(), (dir / "missing").string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(resolve("$OTHER").error(), (dir / "").string() + ": Is a directory (os error 21)");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(resolve("pipe").error(), (dir / "pipe").string() + " is not a file");
}

TEST_F(KeyFileReading, AttachmentsAreTakenFromTheEntry)
{
    settings.location = KeeAgentSettings::Location::Attachment;
    EXPECT_EQ(resolve("id_rsa").error(), "the entry has no attachment named id_rsa");
    kdbxmill::EntryMut(db, entry_id).add_attachment("id_rsa", kdbxmill::AttachmentData::make_plain({'a', 'b'}));
    const auto key = resolve("id_rsa");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->text.view(), "ab");
    EXPECT_EQ(key->name, "id_rsa");
    EXPECT_EQ(key->source, "attachment id_rsa");
}

}  // namespace
}  // namespace tarnwick::ssh
