#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/manual_clock.hpp"
#include "vault/open/new_database.hpp"

namespace tarnwick::vault {
namespace {

std::array<std::uint8_t, 32> counting_key()
{
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    return key;
}

TEST(NewDatabaseTest, TheKeyFileIsTwelveLinesOfUpperCaseHexWithTheDigestsFirstFourBytes)
{
    const auto key = counting_key();
    const kdbxmill::SecretBytes text = key_file_text(key);
    // The hash attribute: SHA-256 of bytes 0..31, first four bytes, as Python's hashlib gives it.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<KeyFile>\n"
                                 "\t<Meta>\n"
                                 "\t\t<Version>2.0</Version>\n"
                                 "\t</Meta>\n"
                                 "\t<Key>\n"
                                 "\t\t<Data Hash=\"630DCD29\">\n"
                                 "\t\t\t00010203 04050607 08090A0B 0C0D0E0F\n"
                                 "\t\t\t10111213 14151617 18191A1B 1C1D1E1F\n"
                                 "\t\t</Data>\n"
                                 "\t</Key>\n"
                                 "</KeyFile>\n";
    EXPECT_EQ(text.view(), expected);
    EXPECT_EQ(text.size(), 230u);
}

TEST(NewDatabaseTest, HighNibblesAreUpperCaseDigitsToo)
{
    std::array<std::uint8_t, 32> key{};
    key.fill(0xAF);
    const std::string text(key_file_text(key).view());
    EXPECT_NE(text.find("\t\t\tAFAFAFAF AFAFAFAF AFAFAFAF AFAFAFAF\n"), std::string::npos);
    EXPECT_EQ(text.size(), 230u);
}

TEST(NewDatabaseTest, ANewDatabaseIsNamedEmptyWithTheBinOnAndTheFileSettingsOfNewDatabases)
{
    const testing::ManualClock clock;
    const kdbxmill::Database db = new_database("Work", new_database_kdf(), clock);
    EXPECT_EQ(db.meta.database_name, "Work");
    EXPECT_EQ(db.meta.database_name_changed, kdbxmill::Times::now(clock));
    EXPECT_EQ(db.meta.recycle_bin_enabled, true);
    EXPECT_EQ(db.root_group()->name, "Work");
    EXPECT_TRUE(db.entries.empty());
    EXPECT_EQ(db.groups.size(), 1u);

    const kdbxmill::DatabaseConfig& config = db.config;
    EXPECT_EQ(config.version, kdbxmill::DatabaseVersion::kdb4(1));
    EXPECT_EQ(config.outer_cipher, kdbxmill::OuterCipherConfig::ChaCha20);
    EXPECT_EQ(config.compression, kdbxmill::CompressionConfig::GZip);
    EXPECT_EQ(config.inner_cipher, kdbxmill::InnerCipherConfig::ChaCha20);
    EXPECT_FALSE(config.public_custom_data.has_value());
    const auto* argon2 = std::get_if<kdbxmill::Argon2KdfConfig>(&config.kdf);
    ASSERT_NE(argon2, nullptr);
    EXPECT_EQ(argon2->variant, kdbxmill::Argon2KdfConfig::Variant::ID);
    EXPECT_EQ(argon2->iterations, 50u);
    EXPECT_EQ(argon2->memory, 100663296u);
    EXPECT_EQ(argon2->parallelism, 4u);
    EXPECT_EQ(argon2->version, 0x13u);
}

TEST(NewDatabaseTest, EachNewDatabaseHasItsOwnRandomRoot)
{
    const testing::ManualClock clock;
    const kdbxmill::Database a = new_database("A", new_database_kdf(), clock);
    const kdbxmill::Database b = new_database("A", new_database_kdf(), clock);
    EXPECT_NE(a.root, b.root);
    EXPECT_EQ(a.root.uuid.bytes[6] >> 4, 4) << "a version 4 UUID";
}

}  // namespace
}  // namespace tarnwick::vault
