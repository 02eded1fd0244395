#include "ssh/entries/new_key_entry.hpp"

#include <gtest/gtest.h>

#include "db/types/attachment_handle.hpp"
#include "db/types/entry_handle.hpp"
#include "ssh/keeagent/keeagent_settings.hpp"
#include "ssh/keys/key_generation.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/public_line.hpp"
#include "support/entry_fixture.hpp"
#include "support/temp_dir.hpp"
#include "system/clock.hpp"

namespace tarnwick::ssh {
namespace {

using kdbxmill::SecretText;

SecretText generated(SshKind kind, std::string_view comment = "")
{
    kdbxmill::OsRandom random;
    auto text = generate_ssh_key(kind, comment, random);
    EXPECT_TRUE(text) << text.error();
    return std::move(*text);
}

SshKeyMaterial pasted(const SecretText& text, std::optional<std::string> line = std::nullopt)
{
    return SshKeyMaterial{text.clone(), std::move(line), std::nullopt};
}

std::string public_line_of(const SecretText& text, std::string_view comment)
{
    const auto key = load_private_key(text.bytes().span());
    return public_key_line(key->public_key, comment);
}

TEST(NewKeyEntry, GeneratedKeysAreUnencryptedOpensshKeysWithTheirComment)
{
    struct Case {
        SshKind kind;
        std::string algorithm;
        std::string name;
    };
    for (const Case& c : {Case{SshKind::Ed25519, "ssh-ed25519", "id_ed25519"},
                          Case{SshKind::EcdsaP384, "ecdsa-sha2-nistp384", "id_ecdsa"},
                          Case{SshKind::Rsa4096, "ssh-rsa", "id_rsa"}}) {
        SCOPED_TRACE(c.algorithm);
        const SecretText text = generated(c.kind, "made here");
        EXPECT_TRUE(text.view().starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
        EXPECT_TRUE(text.view().ends_with("-----END OPENSSH PRIVATE KEY-----\n"));
        for (std::size_t at = 0, end; (end = text.view().find('\n', at)) != std::string_view::npos; at = end + 1)
            EXPECT_LE(end - at, 70u);
        const auto key = load_private_key(text.bytes().span());
        ASSERT_TRUE(key);
        EXPECT_FALSE(key->is_encrypted());
        EXPECT_EQ(key->comment, "made here");
        EXPECT_EQ(algorithm_name(key->public_key), c.algorithm);
        EXPECT_EQ(default_key_name(*key), c.name);
        if (c.kind == SshKind::Rsa4096) {
            EXPECT_EQ(std::get<RsaPublic>(key->public_key.value).n.size(), 512u);
        }
    }
}

TEST(NewKeyEntry, AFailingRandomSourceStopsTheGeneration)
{
    struct Broken final : kdbxmill::RandomSource {
        kdbxmill::Result<void, std::string> fill(std::span<std::uint8_t>) override
        {
            return kdbxmill::fail(std::string("the random source failed"));
        }
    } broken;
    for (const SshKind kind : {SshKind::Ed25519, SshKind::EcdsaP384, SshKind::Rsa4096})
        EXPECT_EQ(generate_ssh_key(kind, "", broken).error(), "the random source failed");
    EXPECT_EQ(ssh_kind_named("ecdsa-p384"), SshKind::EcdsaP384);
    EXPECT_FALSE(ssh_kind_named("ed448"));
}

TEST(NewKeyEntry, MaterialIsCheckedInOrder)
{
    const SecretText key = generated(SshKind::Ed25519, "c");
    const SecretText other = generated(SshKind::Ed25519);
    const SecretText none;
    struct Case {
        std::string label;
        SshKeyMaterial material;
        std::string answer;  // the error, or "ok <name>"
    };
    std::vector<Case> cases;
    cases.push_back({"exactly a mebibyte", pasted(SecretText(std::string(1'048'576, 'x'))),
                     "not an OpenSSH or PEM private key"});
    cases.push_back({"one byte more", pasted(SecretText(std::string(1'048'577, 'x'))),
                     "that is too large to be a private key"});
    cases.push_back({"no public line", pasted(key), "ok id_ed25519"});
    cases.push_back({"empty public line", pasted(key, ""), "ok id_ed25519"});
    cases.push_back({"blank public line", pasted(key, " \t\n"), "ok id_ed25519"});
    cases.push_back({"its line, another comment", pasted(key, "  " + public_line_of(key, "other") + "\n"), "ok id_ed25519"});
    cases.push_back({"with options", pasted(key, "no-pty " + public_line_of(key, "c")),
                     "the public key is not a line as authorized_keys holds"});
    cases.push_back({"another key's line", pasted(key, public_line_of(other, "c")), "the public key is not this private key's"});
    cases.push_back({"settings name", SshKeyMaterial{key.clone(), std::nullopt, "KeeAgent.settings"},
                     "the key's file needs a name of its own"});
    cases.push_back({"empty name", SshKeyMaterial{key.clone(), std::nullopt, ""}, "the key's file needs a name of its own"});
    cases.push_back({"file name", SshKeyMaterial{key.clone(), std::nullopt, "work.key"}, "ok work.key"});
    for (const Case& c : cases) {
        const auto checked = check_key_material(c.material, none);
        EXPECT_EQ(checked ? "ok " + checked->name : checked.error(), c.answer) << c.label;
    }
}

TEST(NewKeyEntry, TheEntryHoldsTheSettingsAndTheKeyAsItCame)
{
    kdbxmill::Database db = testing::empty_database();
    const SecretText key = generated(SshKind::Ed25519);
    const SshKeyMaterial material = pasted(key);
    const SecretText passphrase("ignored for an unencrypted key");
    const auto checked = check_key_material(material, passphrase);
    ASSERT_TRUE(checked);
    const auto id = add_ssh_key_entry(db, db.root.to_string(), {"Server", "notes here"}, passphrase, material, *checked,
                                      system::system_clock());
    ASSERT_TRUE(id) << id.error().message();
    const kdbxmill::EntryRef entry(db, kdbxmill::EntryId{*kdbxmill::Uuid::parse(*id)});
    EXPECT_EQ(entry->get("Title"), "Server");
    EXPECT_EQ(entry->get("Notes"), "notes here");
    EXPECT_EQ(entry->get("Password"), "");
    EXPECT_EQ(entry->get("UserName"), "");
    EXPECT_EQ(entry->tags, (std::vector<std::string>{"SSH key"}));
    ASSERT_TRUE(entry->icon);
    EXPECT_EQ(entry->icon->built_in_number(), std::optional<std::uint64_t>(30));
    ASSERT_EQ(entry->attachments.size(), 2u);
    const auto settings = (*entry.attachment("KeeAgent.settings"))->data.bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(settings.begin(), settings.end()), keeagent_settings_xml("id_ed25519"));
    const auto stored = (*entry.attachment("id_ed25519"))->data.bytes();
    EXPECT_EQ(std::string(stored.begin(), stored.end()), key.view());

    for (const std::string& group : {std::string("not a uuid"), kdbxmill::Uuid::new_v4().to_string()}) {
        const auto refused = add_ssh_key_entry(db, group, {}, passphrase, material, *checked, system::system_clock());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "not found");
    }
    EXPECT_EQ(db.entries.size(), 1u);
}

TEST(NewKeyEntry, KeyFilesAndTheirNames)
{
    testing::TempDir dir;
    const std::string key_text(generated(SshKind::Ed25519).view());
    testing::write_file(dir / "id_work", key_text);
    EXPECT_EQ(read_private_key_file(dir / "id_work")->view(), key_text);
    EXPECT_EQ(read_private_key_file(dir / "nope").error(),
              (dir / "nope").string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(read_private_key_file(dir.path()).error(), dir.path().string() + " is not a file");
    testing::write_file(dir / "latin1", "caf\xe9");
    EXPECT_EQ(read_private_key_file(dir / "latin1").error(),
              (dir / "latin1").string() + ": stream did not contain valid UTF-8");
    testing::write_file(dir / "huge", std::string(1'048'577, 'a'));
    EXPECT_EQ(read_private_key_file(dir / "huge").error(), (dir / "huge").string() + " is too large to be a private key");

    EXPECT_EQ(key_file_name("/home/ann/.ssh/id_work").value(), "id_work");
    EXPECT_EQ(key_file_name("id\xff").value(), "id\xef\xbf\xbd");
    for (const std::string path : {"/", "/home/..", "/home/.", ""})
        EXPECT_EQ(key_file_name(path).error(), "the file has no name") << path;
}

}  // namespace
}  // namespace tarnwick::ssh
