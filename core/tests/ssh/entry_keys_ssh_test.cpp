// Key entries holding keys that ssh-keygen made: passphrase-protected keys are listed without
// being decrypted, pasted with their passphrase, and sign only with the right one.

#include <gtest/gtest.h>

#include "ssh/entries/entry_keys.hpp"
#include "ssh/entries/entry_signing.hpp"
#include "ssh/entries/new_key_entry.hpp"
#include "ssh/keeagent/keeagent_settings.hpp"
#include "ssh/keys/signer.hpp"
#include "support/entry_fixture.hpp"
#include "support/openssh_tools.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::ssh {
namespace {

class EncryptedKeyEntries : public ::testing::Test {
protected:
    EncryptedKeyEntries()
    {
        testing::make_ssh_key(dir / "id_ed25519", "ed25519", "open sesame", "inside comment", {"-a", "4"});
        key_text = testing::read_text(dir / "id_ed25519");
        public_line = testing::keygen_public_line(dir / "id_ed25519", "open sesame");
    }
    kdbxmill::EntryId key_entry(std::string_view password)
    {
        const kdbxmill::EntryMut entry = testing::add_entry(
            db, db.root, {{"Title", "protected"}, {"UserName", "ann"}, testing::protected_field("Password", password)});
        entry.add_attachment("KeeAgent.settings", kdbxmill::AttachmentData::make_plain(keeagent_settings_xml("id_ed25519")));
        entry.add_attachment("id_ed25519", kdbxmill::AttachmentData::make_plain(testing::bytes_of(key_text)));
        return entry.id();
    }

    testing::TempDir dir;
    std::string key_text;
    std::string public_line;
    kdbxmill::Database db = testing::empty_database();
    KeyFileEnvironment environment;
};

TEST_F(EncryptedKeyEntries, AreListedWithTheFallbackCommentWhateverThePasswordHolds)
{
    key_entry("wrong");
    const std::vector<SshEntryKey> keys = database_ssh_keys(db, dir / "vault.kdbx", environment);
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_TRUE(keys[0].parts());
    EXPECT_TRUE(keys[0].passphrase);
    EXPECT_EQ(keys[0].parts()->comment, "ann@id_ed25519");
    EXPECT_EQ(keys[0].parts()->line, public_line + " ann@id_ed25519");
}

TEST_F(EncryptedKeyEntries, SignOnlyWithTheRightPassphraseAndTheListedKey)
{
    const std::string message = "signed by an entry";
    const auto data = testing::sshsig_signed_data(message, "file");
    const auto right = key_entry("open sesame");
    const auto wrong = key_entry("open sesamf");
    const auto empty = key_entry("");
    const Bytes blob = database_ssh_keys(db, dir / "vault.kdbx", environment)[0].parts()->blob;

    const auto text = entry_key_text(db, dir / "vault.kdbx", right.to_string(), environment);
    ASSERT_TRUE(text);
    const auto signature = sign_with_key_text(*text, blob, data, 0);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(testing::sshsig_verifies(dir.path(), blob, *signature, message, "file"));
    Bytes other_blob = blob;
    other_blob.back() ^= 1;
    EXPECT_FALSE(sign_with_key_text(*text, other_blob, data, 0));

    for (const auto& id : {wrong, empty})
        EXPECT_FALSE(sign_with_key_text(*entry_key_text(db, dir / "vault.kdbx", id.to_string(), environment), blob, data, 0));
    EXPECT_FALSE(entry_key_text(db, dir / "vault.kdbx", "not an id", environment));
    EXPECT_FALSE(entry_key_text(db, dir / "vault.kdbx", kdbxmill::Uuid::new_v4().to_string(), environment));

    // Settings that no longer allow the key: no signature, whatever was listed before.
    kdbxmill::EntryMut(db, right).add_attachment(
        "KeeAgent.settings", kdbxmill::AttachmentData::make_plain(testing::bytes_of(
                                 "<EntrySettings><AllowUseOfSshKey>false</AllowUseOfSshKey></EntrySettings>")));
    EXPECT_FALSE(entry_key_text(db, dir / "vault.kdbx", right.to_string(), environment));
}

TEST_F(EncryptedKeyEntries, PastedWithTheirPassphraseTheyStayEncrypted)
{
    const SshKeyMaterial material{kdbxmill::SecretText(key_text), public_line + " any comment", std::nullopt};
    for (const std::string passphrase : {"", "open sesamf"})
        EXPECT_EQ(check_key_material(material, kdbxmill::SecretText(passphrase)).error(),
                  "the passphrase does not decrypt this key");
    const kdbxmill::SecretText passphrase("open sesame");
    const auto checked = check_key_material(material, passphrase);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_TRUE(checked->encrypted);
    const auto id = add_ssh_key_entry(db, db.root.to_string(), {"pasted", ""}, passphrase, material, *checked,
                                      system::system_clock());
    ASSERT_TRUE(id);
    const kdbxmill::EntryRef entry(db, kdbxmill::EntryId{*kdbxmill::Uuid::parse(*id)});
    EXPECT_EQ(entry->get("Password"), "open sesame");
    const auto stored = (*entry.attachment("id_ed25519"))->data.bytes();
    EXPECT_EQ(std::string(stored.begin(), stored.end()), key_text);
}

TEST_F(EncryptedKeyEntries, KeyFilesInSshOfHomeAreListedBySource)
{
    std::filesystem::create_directories(dir / "home/.ssh");
    std::filesystem::copy_file(dir / "id_ed25519", dir / "home/.ssh/id_work");
    environment.home = (dir / "home").string();
    const std::string settings = "<EntrySettings><AllowUseOfSshKey>True</AllowUseOfSshKey><Location><SelectedType>file"
                                 "</SelectedType><FileName>~/.ssh/id_work</FileName></Location></EntrySettings>";
    const kdbxmill::EntryMut entry = testing::add_entry(db, db.root, {{"Title", "file"}});
    entry.add_attachment("KeeAgent.settings", kdbxmill::AttachmentData::make_plain(testing::bytes_of(settings)));
    const auto keys = database_ssh_keys(db, dir / "db/vault.kdbx", environment);
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_TRUE(keys[0].parts()) << *keys[0].problem();
    EXPECT_EQ(keys[0].parts()->source, "file " + (dir / "home/.ssh/id_work").string());
    EXPECT_EQ(keys[0].parts()->comment, "@id_work");
}

}  // namespace
}  // namespace tarnwick::ssh
