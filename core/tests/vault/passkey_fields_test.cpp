#include <gtest/gtest.h>

#include <algorithm>

#include "support/vault_on_disk.hpp"
#include "vault/open/change.hpp"
#include "vault/view/entry_fields.hpp"
#include "vault/edit/passkey_fields.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::Result;
using kdbxmill::SecretBytes;

StoredPasskey passkey(std::vector<std::uint8_t> credential_id, std::string_view user_handle, bool flags)
{
    return StoredPasskey{
        .relying_party = "example.com",
        .username = "alice@example.com",
        .credential_id = SecretBytes(credential_id),
        .user_handle = SecretBytes(user_handle),
        .private_key_pem = kdbxmill::SecretText("-----BEGIN PRIVATE KEY-----\nMIGH\n-----END PRIVATE KEY-----\n"),
        .backup_eligible = flags,
        .backup_state = !flags,
    };
}

struct Field {
    std::string name;
    std::string text;
    bool is_protected;
    friend bool operator==(const Field&, const Field&) = default;
};

std::vector<Field> passkey_fields(const kdbxmill::Entry& entry)
{
    std::vector<Field> fields;
    for (const auto& [name, value] : entry.fields) {
        if (name.starts_with("KP"))
            fields.push_back({name, std::string(value.text()), value.is_protected()});
    }
    std::ranges::sort(fields, {}, &Field::name);
    return fields;
}

TEST(PasskeyFieldsTest, WrittenTwiceTheFieldsAreTheLastPasskeysAndTheTagIsThereOnce)
{
    testing::VaultOnDisk disk;
    OpenVault vault = disk.open();
    const kdbxmill::EntryId entry = testing::first_entry(vault.database());
    const auto write = [&](const StoredPasskey& key, bool with_old_fields) {
        disk.clock.advance(std::chrono::seconds(1));
        return with_change(vault, [&](Database& db) -> Result<void, VaultError> {
            const kdbxmill::EntryMut handle(db, entry);
            if (with_old_fields) {
                entry_set_plain(handle, "KPXC_PASSKEY_USERNAME", "old name");
                entry_set_protected(handle, "KPEX_PASSKEY_GENERATED_USER_ID", "old id");
                handle->tags = {"Work"};
            }
            write_passkey_fields(handle, key);
            return {};
        });
    };
    ASSERT_TRUE(write(passkey({0xfb, 0xff, 0x01, 0x02}, "ab", true), true));
    ASSERT_TRUE(write(passkey({0xfb, 0xff, 0x01}, "abc", false), false));

    const kdbxmill::Entry saved = disk.reopened().entries.at(entry).clone_deep();
    EXPECT_EQ(passkey_fields(saved), (std::vector<Field>{
                                         {"KPEX_PASSKEY_CREDENTIAL_ID", "-_8B", true},
                                         {"KPEX_PASSKEY_FLAG_BE", "0", false},
                                         {"KPEX_PASSKEY_FLAG_BS", "1", false},
                                         {"KPEX_PASSKEY_PRIVATE_KEY_PEM",
                                          "-----BEGIN PRIVATE KEY-----\nMIGH\n-----END PRIVATE KEY-----\n", true},
                                         {"KPEX_PASSKEY_RELYING_PARTY", "example.com", false},
                                         {"KPEX_PASSKEY_USERNAME", "alice@example.com", false},
                                         {"KPEX_PASSKEY_USER_HANDLE", "YWJj", true},
                                     }));
    EXPECT_EQ(saved.tags, (std::vector<std::string>{"Work", "Passkey"}));
}

TEST(PasskeyFieldsTest, IdsOfEveryLengthAreUrlSafeBase64WithoutPadding)
{
    Database db = testing::small_database();
    const kdbxmill::EntryMut entry(db, testing::first_entry(db));
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
        {{}, ""},
        {{0xff}, "_w"},
        {{0xff, 0xfe}, "__4"},
        {{0x3e, 0xff, 0xbf}, "Pv-_"},
        {{'h', 'e', 'l', 'l', 'o', '!', '?'}, "aGVsbG8hPw"},
    };
    for (const auto& [bytes, text] : cases) {
        write_passkey_fields(entry, passkey(bytes, "", false));
        EXPECT_EQ(entry->get("KPEX_PASSKEY_CREDENTIAL_ID"), text);
        EXPECT_EQ(entry->get("KPEX_PASSKEY_USER_HANDLE"), "");
    }
    EXPECT_EQ(std::ranges::count(entry->tags, "Passkey"), 1);
}

}  // namespace
}  // namespace tarnwick::vault
