#include <gtest/gtest.h>

#include "format/database_file.hpp"
#include "store/temp_file.hpp"
#include "support/sample_database.hpp"  // kdbxmill's, for a database of megabytes
#include "support/seeded_random.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "system/file_ops.hpp"

namespace tarnwick::store {
namespace {

// A database saved into the temporary file, its tag made from the data read back from the disk,
// is byte for byte the file a save into memory writes from the same draws, and opens again whole;
// dropping the temporary file removes it.
TEST(TempFileOutput, HoldsTheFileASaveIntoMemoryWrites)
{
    const testing::TempDir dir;
    const kdbxmill::Database db = kdbxmill::testing::megabytes_database(300, kdbxmill::testing::config_with());
    std::vector<std::uint8_t> whole;
    kdbxmill::testing::SeededRandom whole_draws(11);
    ASSERT_TRUE(db.save(whole, testing::password_key(), whole_draws));
    {
        auto temp = TempFile::create_beside(dir / "Passwords.kdbx", system::real_file_ops());
        ASSERT_TRUE(temp) << temp.error().message();
        kdbxmill::testing::SeededRandom file_draws(11);
        const auto saved = db.save(*temp, testing::password_key(), file_draws);
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ(temp->size(), whole.size());
        const auto written = system::read_file(temp->path());
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, whole);
        const auto opened = kdbxmill::Database::parse(*written, testing::password_key(), kdbxmill::system_clock());
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_TRUE(*opened == db);
    }
    EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace tarnwick::store
