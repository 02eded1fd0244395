/*
 * Checks how a password and a key file source are combined into a database key, and which error
 * comes back when that cannot be done. The key files are real ones in a temporary directory, and a
 * fault plan stands in for a disk that fails to read.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "support/fault_plan.hpp"
#include "support/temp_dir.hpp"
#include "vault/open/key_source.hpp"

namespace tarnwick::vault {
namespace {

using system::FileOp;

TEST(MakeDatabaseKey, NeedsAPasswordThatIsNotEmptyOrAKeyFile)
{
    // An absent password and an empty one must be refused alike when there is no key file.
    for (const std::optional<std::string_view> password : {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
        const auto key = make_database_key(password, KeyFileSource::none());
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error().message(), "a password or a key file is required");
    }
    const auto key = make_database_key("pw", KeyFileSource::none());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->password->view(), "pw");
    EXPECT_FALSE(key->keyfile);
    // No composite key is set yet; the key still holds its separate parts.
    EXPECT_FALSE(key->composite);
}

TEST(MakeDatabaseKey, KeepsTheKeyFilesBytesAsTheyAre)
{
    const testing::TempDir dir;
    std::string contents(20000, 'k');  // more than one read
    // A leading zero byte would cut the contents to nothing if they were handled as a C string.
    contents[0] = '\0';
    testing::write_file(dir / "key.bin", contents);

    const auto from_path = make_database_key("", KeyFileSource::path(dir / "key.bin"));
    ASSERT_TRUE(from_path) << from_path.error().message();
    EXPECT_FALSE(from_path->password);  // the empty password counts as none
    EXPECT_EQ(from_path->keyfile->view(), contents);

    const auto bytes = testing::bytes_of(contents);
    const auto from_bytes = make_database_key("pw", KeyFileSource::bytes(bytes));
    ASSERT_TRUE(from_bytes);
    EXPECT_EQ(from_bytes->password->view(), "pw");
    EXPECT_EQ(from_bytes->keyfile->view(), contents);
}

TEST(MakeDatabaseKey, AKeyFileThatCannotBeOpenedOrReadIsAKeyFileError)
{
    const testing::TempDir dir;
    const auto missing = make_database_key("pw", KeyFileSource::path(dir / "missing.key"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<VaultError::KeyFile>());
    EXPECT_EQ(missing.error().message(), "key file: No such file or directory (os error 2)");

    testing::write_file(dir / "key.bin", "bytes");
    testing::FaultPlan plan;
    // The file exists and can be opened, so the error comes from the read and not from the open as
    // above.
    plan.fail(FileOp::Read, "key.bin", EIO);
    const auto unreadable = make_database_key("pw", KeyFileSource::path(dir / "key.bin"), plan.ops());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message(), "key file: Input/output error (os error 5)");
}

}  // namespace
}  // namespace tarnwick::vault
