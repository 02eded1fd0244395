// A vault's save runs the key derivation on a thread of its own and deflates the document on a few
// more while it is written: under ThreadSanitizer, saves of a vault large enough for many deflate
// chunks, with each key derivation (Argon2 lanes too), open again as they were.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/database_file.hpp"

namespace tarnwick::vault {
namespace {

using namespace kdbxmill;

Database many_entries(KdfConfig kdf)
{
    DatabaseConfig config;
    config.kdf = kdf;
    Database db(config, GroupId::new_v4(), kdbxmill::system_clock());
    for (int n = 0; n < 3000; ++n) {
        const EntryMut entry = db.root_group_mut().add_entry();
        entry->fields.insert_or_assign("Title", Value::make_unprotected("Entry " + std::to_string(n)));
        entry->fields.insert_or_assign("Password", Value::make_protected(SecretText("secret " + std::to_string(n))));
    }
    return db;
}

DatabaseKey key()
{
    DatabaseKey k;
    k.password = SecretText("pw");
    return k;
}

TEST(VaultSaveThreads, SavesOpenAgainWhateverTheKeyDerivation)
{
    const std::vector<KdfConfig> kdfs = {AesKdfConfig{1000},
                                         Argon2KdfConfig{Argon2KdfConfig::Variant::ID, 1 << 20, 2, 4, 0x13}};
    for (const KdfConfig& kdf : kdfs) {
        const Database db = many_entries(kdf);
        std::vector<std::uint8_t> file;
        ASSERT_TRUE(db.save(file, key()));
        auto opened = Database::parse(file, key(), kdbxmill::system_clock());
        ASSERT_TRUE(opened) << opened.error().message();
        opened->config = db.config;
        EXPECT_EQ(*opened, db);
    }
}

}  // namespace
}  // namespace tarnwick::vault
