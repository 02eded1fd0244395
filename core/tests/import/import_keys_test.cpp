// Imported passkeys and SSH keys: checked, kept in their entries, and read back by the code that
// serves them to browsers and SSH clients.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "import/convert/convert_items.hpp"
#include "import/merge/merge_imported.hpp"
#include "passkey/stored_passkeys.hpp"
#include "passkey/verify_passkey_key.hpp"
#include "ssh/entries/entry_keys.hpp"
#include "support/entry_fixture.hpp"
#include "support/manual_clock.hpp"
#include "text/base64_lenient.hpp"

namespace tarnwick::imports {
namespace {

using C = ImportCredential;
using kdbxmill::SecretBytes;
using vault::ConvertedImport;

// The DER bytes of a PKCS#8 key of the passkey suite's test keys.
SecretBytes der_key(std::string_view name)
{
    std::ifstream in(std::string(CORE_TEST_DATA) + "/passkey/" + std::string(name) + ".pem");
    std::string body;
    for (std::string line; std::getline(in, line);) {
        // The "-----" lines around the key are dropped and the others joined, so the base64 body
        // is decoded as one text with no line breaks in it.
        if (!line.starts_with("-----"))
            body += line;
    }
    return std::move(*text::decode_base64_lenient(body));
}

// The user name is fixed to "alice" and the user handle to "handle". The tests vary what the
// conversion decides on: the key, the credential id, the relying party and the extensions flag.
ImportCredential passkey(std::string_view key, std::string credential_id, std::string relying_party = "example.com",
                         bool extensions = false)
{
    return {C::Passkey{std::move(relying_party), "alice", SecretBytes(credential_id), SecretBytes("handle"), der_key(key),
                       extensions}};
}

// The declared type is "ssh-ed25519" whatever key file is named. A "p256" or "rsa_2048" key
// therefore arrives with a wrong label, and the tests below show that the conversion goes by the
// key itself.
ImportCredential ssh_key(std::string_view key, std::optional<std::string> comment)
{
    return {C::SshKey{der_key(key), "ssh-ed25519", std::move(comment), "2024-01-01", std::nullopt, "1Password"}};
}

// Puts the credentials into one item of one vault, in argument order. The tests rely on that
// order, as entry numbers, attachment names and refusals follow it.
template <class... Credentials>
ImportBatch one_item_batch(std::string title, Credentials... credentials)
{
    ImportItem item;
    item.title = std::move(title);
    (item.credentials.push_back(std::move(credentials)), ...);
    ImportBatch batch{"Apple", {}};
    batch.vaults.emplace_back();
    batch.vaults[0].items.push_back(std::move(item));
    return batch;
}

class ImportKeysTest : public ::testing::Test {
protected:
    ConvertedImport convert(const ImportBatch& batch)
    {
        // EXPECT is used here because a fatal ASSERT returns without a value, which a function
        // with a result cannot do.
        auto converted = convert_import_items(db, batch, clock);
        EXPECT_TRUE(converted.has_value());
        return std::move(*converted);
    }

    // The conversion and the merge both take this clock, so no result depends on the time of the
    // run.
    testing::ManualClock clock{1740824100};
    kdbxmill::Database db = testing::empty_database();
};

TEST_F(ImportKeysTest, APasskeyIsKeptInItsItemsEntryAndReadsBack)
{
    // The last argument marks the passkey as having extensions. The passkey is still converted,
    // and is counted in passkeys_with_extensions.
    ConvertedImport converted = convert(one_item_batch("Example", passkey("p256", "cred-1", "example.com", true)));
    ASSERT_EQ(converted.entries.size(), 1u);
    const vault::ConvertedEntry& entry = converted.entries[0];
    EXPECT_EQ(entry.kind, "passkey");
    EXPECT_EQ(entry.edit.icon, 13u);
    EXPECT_EQ(entry.edit.username, "alice");
    ASSERT_TRUE(entry.passkey.has_value());
    EXPECT_EQ(converted.passkeys_with_extensions, 1u);

    // The merge takes the converted import by move, and `entry` refers into it. That is why the
    // checks on `entry` stand above this line; below it only the report and the database are read.
    auto report = merge_imported(db, std::move(converted), clock);
    ASSERT_TRUE(report.has_value());
    // The report gives an entry's id as UUID text, which is parsed back to find the stored entry.
    const kdbxmill::Entry& stored = *db.entry(kdbxmill::EntryId{*kdbxmill::Uuid::parse(report->imported[0].id)}).value();
    const std::optional<vault::StoredPasskey> read = passkey::read_passkey(stored);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->relying_party, "example.com");
    EXPECT_EQ(read->credential_id.view(), "cred-1");
    EXPECT_EQ(read->user_handle.view(), "handle");
    EXPECT_EQ(stored.icon, kdbxmill::IconId::built_in(13));
}

// The first passkey shares the item's own entry with the login, and the second and third each get
// an entry. The number in a title counts passkeys and not credentials: "two" is the third
// credential but becomes "Passkey 2".
TEST_F(ImportKeysTest, FurtherPasskeysGetEntriesOfTheirOwn)
{
    ImportBatch batch = one_item_batch("Example", passkey("p256", "one"),
                                       passkey("ed25519", "two", "login.example.com"), passkey("rsa_2048", "three"));
    // The login goes in front of the passkeys, so its user name "bob" is set before the first
    // passkey could supply "alice".
    batch.vaults[0].items[0].credentials.insert(batch.vaults[0].items[0].credentials.begin(),
                                                {C::Login{"bob", std::nullopt}});
    const ConvertedImport converted = convert(batch);
    ASSERT_EQ(converted.entries.size(), 3u);
    EXPECT_EQ(converted.entries[0].edit.username, "bob");  // the login's user name stays
    EXPECT_EQ(converted.entries[1].title, "Example (Passkey 2)");
    EXPECT_EQ(converted.entries[1].edit.url, "https://login.example.com");
    EXPECT_EQ(converted.entries[1].edit.username, "alice");
    EXPECT_EQ(converted.entries[1].edit.icon, 13u);
    EXPECT_EQ(converted.entries[1].kind, "passkey");
    EXPECT_FALSE(converted.entries[1].edit.tags.has_value());
    EXPECT_EQ(converted.entries[2].title, "Example (Passkey 3)");
}

TEST_F(ImportKeysTest, PasskeysTheDatabaseOrTheBatchHoldsAlreadyAreHeld)
{
    // A passkey is checked and then written into an entry of the database before the conversion
    // runs, so that the conversion has something to find there.
    auto known = passkey::verify_passkey_key("example.com", "alice", SecretBytes("known").span(),
                                             SecretBytes("h").span(), der_key("p256").span());
    ASSERT_TRUE(known.has_value());
    vault::write_passkey_fields(testing::add_entry(db, db.root, {{"Title", "Stored"}}), *known);

    const ConvertedImport converted =
        convert(one_item_batch("Example", passkey("p256", "known"), passkey("p256", "new"), passkey("p256", "new")));
    // One "known" is held by the database, and the second "new" repeats the first, which makes
    // two. All four passkeys use the same p256 key, yet the first "new" is kept, so an equal key
    // alone does not make a passkey a held one.
    EXPECT_EQ(converted.passkeys_held, 2u);
    ASSERT_EQ(converted.entries.size(), 1u);
    EXPECT_EQ(converted.entries[0].passkey->credential_id.view(), "new");
}

// Three ways to fail: a readable key of an unsupported kind, a good key without a relying party,
// and bytes that are no key. The refusals come in credential order, and the first and third share
// one message.
TEST_F(ImportKeysTest, PasskeysThatCannotBeUsedAreRefused)
{
    ImportBatch batch = one_item_batch("Bad", passkey("p384", "a"), passkey("p256", "b", ""));
    C::Passkey garbage{"example.com", "alice", SecretBytes("c"), SecretBytes("h"), SecretBytes("not a key"), false};
    batch.vaults[0].items[0].credentials.push_back({std::move(garbage)});
    const ConvertedImport converted = convert(batch);
    EXPECT_EQ(converted.refused, (std::vector<vault::ImportRefused>{
                                     {"Bad", "passkey", "this passkey's key is not ES256, EdDSA or RS256, or cannot be read"},
                                     {"Bad", "passkey", "passkey: no relying party"},
                                     {"Bad", "passkey", "this passkey's key is not ES256, EdDSA or RS256, or cannot be read"},
                                 }));
    ASSERT_EQ(converted.entries.size(), 1u);  // the item still gives its entry
    EXPECT_FALSE(converted.entries[0].passkey.has_value());
}

// Of three keys in one item, the two Ed25519 keys are attached and the P-256 key is refused. The
// agent's reader then finds one key for the entry, the first.
TEST_F(ImportKeysTest, SshKeysBecomeKeyAttachmentsTheAgentReads)
{
    ConvertedImport converted = convert(one_item_batch("Server", ssh_key("ed25519", "me@laptop"),
                                                       ssh_key("ed25519", "second"), ssh_key("p256", "ec key")));
    ASSERT_EQ(converted.entries.size(), 1u);
    const vault::ConvertedEntry& entry = converted.entries[0];
    std::vector<std::string> names;
    for (const vault::ImportAttachment& attachment : entry.attachments)
        names.push_back(attachment.name);
    // The settings attachment comes first. Both keys would be called "id_ed25519", so the second
    // gets " 2" to keep the names apart.
    EXPECT_EQ(names, (std::vector<std::string>{"KeeAgent.settings", "id_ed25519", "id_ed25519 2"}));
    EXPECT_EQ(*entry.edit.tags, (std::vector<std::string>{"SSH key"}));
    std::vector<std::string> fields;
    for (const vault::FieldEdit& field : entry.edit.fields)
        fields.push_back(field.name + "=" + std::string(field.value.view()));
    // Each accepted key gives three fields, and those of the second carry the suffix " 2". The
    // member left as nullopt gives no field, and the refused key leaves none behind.
    EXPECT_EQ(fields, (std::vector<std::string>{"Comment=me@laptop", "Created=2024-01-01", "Key source=1Password",
                                                "Comment 2=second", "Created 2=2024-01-01", "Key source 2=1Password"}));
    EXPECT_EQ(converted.refused, (std::vector<vault::ImportRefused>{{"Server", "ssh_key", "not an Ed25519 or RSA key"}}));

    auto report = merge_imported(db, std::move(converted), clock);
    ASSERT_TRUE(report.has_value());
    const std::vector<ssh::SshEntryKey> keys = ssh::database_ssh_keys(db, "/tmp/imported.kdbx", {});
    ASSERT_EQ(keys.size(), 1u);
    // The problem text is read only when this check fails, that is, when there are no parts.
    ASSERT_NE(keys[0].parts(), nullptr) << *keys[0].problem();
    EXPECT_EQ(keys[0].parts()->comment, "me@laptop");
    EXPECT_TRUE(keys[0].parts()->line.starts_with("ssh-ed25519 "));
}

// The attachment is named after the key's real kind, although ssh_key() labels it "ssh-ed25519".
// It sits at index 1, behind the settings attachment.
TEST_F(ImportKeysTest, AnRsaKeyIsNamedIdRsa)
{
    const ConvertedImport converted = convert(one_item_batch("Legacy", ssh_key("rsa_2048", std::nullopt)));
    ASSERT_EQ(converted.entries[0].attachments.size(), 2u);
    EXPECT_EQ(converted.entries[0].attachments[1].name, "id_rsa");
    EXPECT_EQ(converted.entries[0].kind, "ssh_key");
}

}  // namespace
}  // namespace tarnwick::imports
