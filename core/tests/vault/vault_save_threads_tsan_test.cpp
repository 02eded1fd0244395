// A vault's save runs the key derivation on a thread of its own and deflates the document on the
// process's kept threads while it is written: under ThreadSanitizer, saves of a vault large enough
// for many deflate chunks, with each key derivation (Argon2 lanes too), and saves of several
// databases at once sharing those threads, open again as they were.

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "format/database_file.hpp"
#include "support/vault_files.hpp"

namespace tarnwick::vault {
namespace {

using namespace kdbxmill;
using testing::password_key;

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

TEST(VaultSaveThreads, SavesOpenAgainWhateverTheKeyDerivation)
{
    const std::vector<KdfConfig> kdfs = {AesKdfConfig{1000},
                                         Argon2KdfConfig{Argon2KdfConfig::Variant::ID, 1 << 20, 2, 4, 0x13}};
    for (const KdfConfig& kdf : kdfs) {
        const Database db = many_entries(kdf);
        std::vector<std::uint8_t> file;
        ASSERT_TRUE(db.save(file, password_key("pw")));
        auto opened = Database::parse(file, password_key("pw"), kdbxmill::system_clock());
        ASSERT_TRUE(opened) << opened.error().message();
        opened->config = db.config;
        EXPECT_EQ(*opened, db);
    }
}

// Actors save their own databases at the same moment, again and again: their chunks share the kept
// threads, and each file opens as its own database.
TEST(VaultSaveThreads, SavesOfSeveralDatabasesAtOnceShareTheThreads)
{
    constexpr int actors = 3;
    std::vector<Database> databases;
    for (int a = 0; a < actors; ++a) {
        databases.push_back(many_entries(AesKdfConfig{1000}));
        databases.back().root_group_mut()->name = "Actor " + std::to_string(a);
    }
    std::vector<std::vector<std::vector<std::uint8_t>>> files(actors);
    std::latch start(actors);
    std::vector<std::thread> threads;
    for (int a = 0; a < actors; ++a)
        threads.emplace_back([&, a] {
            start.arrive_and_wait();
            for (int round = 0; round < 3; ++round) {
                std::vector<std::uint8_t> file;
                if (databases[static_cast<std::size_t>(a)].save(file, password_key("pw")))
                    files[static_cast<std::size_t>(a)].push_back(std::move(file));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int a = 0; a < actors; ++a) {
        ASSERT_EQ(files[static_cast<std::size_t>(a)].size(), 3u);
        for (const auto& file : files[static_cast<std::size_t>(a)]) {
            auto opened = Database::parse(file, password_key("pw"), kdbxmill::system_clock());
            ASSERT_TRUE(opened) << opened.error().message();
            opened->config = databases[static_cast<std::size_t>(a)].config;
            EXPECT_EQ(*opened, databases[static_cast<std::size_t>(a)]);
        }
    }
}

}  // namespace
}  // namespace tarnwick::vault
