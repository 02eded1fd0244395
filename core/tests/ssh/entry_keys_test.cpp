#include "ssh/entries/entry_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "db/types/group_handle.hpp"
#include "ssh/keys/key_generation.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/public_line.hpp"
#include "support/entry_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::ssh {
namespace {

std::string generated(std::string_view comment)
{
    kdbxmill::OsRandom random;
    return std::string(generate_ssh_key(SshKind::Ed25519, comment, random)->view());
}

class EntryKeys : public ::testing::Test {
protected:
    kdbxmill::EntryId key_entry(std::initializer_list<testing::Field> fields, const std::string& key_text,
                                std::vector<std::uint8_t> settings, kdbxmill::GroupId group = {})
    {
        const kdbxmill::EntryMut entry = testing::add_entry(db, group == kdbxmill::GroupId{} ? db.root : group, fields);
        entry.add_attachment("KeeAgent.settings", kdbxmill::AttachmentData::make_plain(std::move(settings)));
        if (!key_text.empty())
            entry.add_attachment("id_ed25519", kdbxmill::AttachmentData::make_plain(
                                                   std::vector<std::uint8_t>(key_text.begin(), key_text.end())));
        return entry.id();
    }
    std::vector<SshEntryKey> keys() { return database_ssh_keys(db, dir / "vault.kdbx", environment); }

    testing::TempDir dir;
    KeyFileEnvironment environment;
    kdbxmill::Database db = testing::empty_database();
};

TEST_F(EntryKeys, AKeyEntryIsListedWithItsLineAndFingerprint)
{
    const std::string text = generated("ann@laptop");
    const kdbxmill::EntryId id = key_entry({{"Title", "Work key"}, testing::protected_field("Password", "pw")}, text,
                                           keeagent_settings_xml("id_ed25519"));
    testing::add_entry(db, db.root, {{"Title", "no key"}});
    const std::vector<SshEntryKey> listed = keys();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, id.to_string());
    EXPECT_EQ(listed[0].title, "Work key");
    EXPECT_TRUE(listed[0].passphrase);
    const SshKeyParts* parts = listed[0].parts();
    ASSERT_TRUE(parts) << *listed[0].problem();
    const auto key = load_private_key(testing::bytes_of(text));
    EXPECT_EQ(parts->blob, public_blob(key->public_key));
    EXPECT_EQ(parts->comment, "ann@laptop");
    EXPECT_EQ(parts->line, public_key_line(key->public_key, "ann@laptop"));
    EXPECT_TRUE(parts->line.ends_with(" ann@laptop"));
    EXPECT_EQ(parts->fingerprint, fingerprint_sha256(parts->blob));
    EXPECT_EQ(parts->source, "attachment id_ed25519");
}

TEST_F(EntryKeys, AKeyWithoutCommentIsNamedAfterTheUserAndTheKey)
{
    key_entry({{"UserName", "U"}}, generated(""), keeagent_settings_xml("id_ed25519"));
    key_entry({}, generated(""), keeagent_settings_xml("id_ed25519"));
    std::vector<std::string> comments;
    for (const SshEntryKey& key : keys())
        comments.push_back(key.parts()->comment);
    std::sort(comments.begin(), comments.end());
    EXPECT_EQ(comments, (std::vector<std::string>{"@id_ed25519", "U@id_ed25519"}));
    EXPECT_FALSE(keys()[0].passphrase);
}

TEST_F(EntryKeys, OnlyAllowedEntriesOutsideTheRecycleBinAreListedAndBrokenOnesWithTheirProblem)
{
    const std::string disallowed = "<EntrySettings><AllowUseOfSshKey>false</AllowUseOfSshKey></EntrySettings>";
    key_entry({}, generated(""), std::vector<std::uint8_t>(disallowed.begin(), disallowed.end()));
    key_entry({}, generated(""), {0xFF, 0xFE, 0x00, 0xD8});  // unreadable settings
    key_entry({{"Title", "missing"}}, "", keeagent_settings_xml("id_ed25519"));
    key_entry({{"Title", "garbage"}}, "not a key", keeagent_settings_xml("id_ed25519"));

    const kdbxmill::GroupMut bin = kdbxmill::GroupMut(db, db.root).add_group();
    const kdbxmill::GroupMut below = bin.add_group();
    db.meta.recycle_bin_uuid = bin.id();
    const kdbxmill::EntryId deleted =
        key_entry({{"Title", "deleted"}}, generated(""), keeagent_settings_xml("id_ed25519"), below.id());

    std::map<std::string, std::string> problems;
    for (const SshEntryKey& key : keys())
        problems[key.title] = key.problem() ? *key.problem() : "usable";
    EXPECT_EQ(problems,
              (std::map<std::string, std::string>{{"garbage", "not an OpenSSH or PEM private key"},
                                                  {"missing", "the entry has no attachment named id_ed25519"}}));

    ASSERT_TRUE(kdbxmill::EntryMut(db, deleted).push_history().move_to(db.root));
    EXPECT_EQ(keys().size(), 3u);
}

// The agent's kept list answers what the walk answers; a key kept in a file is read again on
// every call, so a key file replaced on disk is seen without the database changing.
TEST_F(EntryKeys, TheKeptIndexListsWhatTheWalkListsAndReadsKeyFilesAgain)
{
    const std::string disallowed = "<EntrySettings><AllowUseOfSshKey>false</AllowUseOfSshKey></EntrySettings>";
    key_entry({{"Title", "work"}}, generated("w"), keeagent_settings_xml("id_ed25519"));
    key_entry({{"Title", "off"}}, generated(""), std::vector<std::uint8_t>(disallowed.begin(), disallowed.end()));
    key_entry({{"Title", "missing"}}, "", keeagent_settings_xml("id_ed25519"));
    const kdbxmill::GroupMut bin = kdbxmill::GroupMut(db, db.root).add_group();
    db.meta.recycle_bin_uuid = bin.id();
    key_entry({{"Title", "deleted"}}, generated(""), keeagent_settings_xml("id_ed25519"), bin.id());
    const std::string file_settings = "<EntrySettings><AllowUseOfSshKey>True</AllowUseOfSshKey><Location>"
                                      "<SelectedType>file</SelectedType><FileName>id_file</FileName></Location>"
                                      "</EntrySettings>";
    key_entry({{"Title", "file"}}, "", std::vector<std::uint8_t>(file_settings.begin(), file_settings.end()));
    const auto write_key_file = [&](std::string_view comment) {
        const std::string text = generated(comment);
        std::ofstream(dir / "id_file") << text;
        std::filesystem::permissions(dir / "id_file",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    };
    write_key_file("first");

    // Each key as a line: title, then its public line and source or its problem.
    const auto lines = [](const std::vector<SshEntryKey>& listed) {
        std::vector<std::string> out;
        for (const SshEntryKey& key : listed)
            out.push_back(key.id + " " + key.title + ": " +
                          (key.parts() ? key.parts()->line + " from " + key.parts()->source : *key.problem()));
        return out;
    };
    const SshKeyIndex index(db, dir / "vault.kdbx", environment);
    const std::vector<std::string> walked = lines(keys());
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_EQ(lines(index.keys(db, dir / "vault.kdbx", environment)), walked);

    write_key_file("second");
    const std::vector<std::string> again = lines(index.keys(db, dir / "vault.kdbx", environment));
    EXPECT_EQ(again, lines(keys()));
    EXPECT_NE(again, walked);
    EXPECT_EQ(std::ranges::count_if(
                  again, [](const std::string& line) { return line.find(" second from file ") != std::string::npos; }),
              1);
}

}  // namespace
}  // namespace tarnwick::ssh
