// The Secret Service keyring on a private session bus with gnome-keyring-daemon.

#include <gtest/gtest.h>

#include "support/secret_service.hpp"
#include "sync/keyring.hpp"

namespace tarnwick::app {
namespace {

const bool session = [] {
    testing::use_secret_service_session();
    return true;
}();

TEST(SecretServiceKeyring, StoresReplacesReadsAndRemovesAnItemPerAccount)
{
    auto keyring = secret_service_keyring();
    const std::string account = keyring_account("ann@example", "https://dav.example/db.kdbx");
    EXPECT_EQ(account, "ann@example@https://dav.example/db.kdbx");
    ASSERT_TRUE(keyring->store(account, kdbxmill::SecretText("first")));
    const auto stored = keyring->store(account, kdbxmill::SecretText("second pässword"));
    ASSERT_TRUE(stored) << stored.error().text;
    const auto read = keyring->read(account);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->view(), "second pässword");
    // Another account is another item.
    EXPECT_FALSE(keyring->read(keyring_account("bob", "https://dav.example/db.kdbx")));
    ASSERT_TRUE(keyring->remove(account));
    const auto gone = keyring->read(account);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().not_found);
    EXPECT_EQ(gone.error().text, keyring_not_found_text);
}

TEST(SecretServiceKeyring, RemovingAMissingItemIsToldApartFromOtherFailures)
{
    auto keyring = secret_service_keyring();
    const auto removed = keyring->remove(keyring_account("nobody", "https://dav.example/none.kdbx"));
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().not_found);
}

TEST(SecretServiceKeyring, AnEmptyPasswordIsAPasswordToo)
{
    auto keyring = secret_service_keyring();
    const std::string account = keyring_account("e", "https://dav.example/e.kdbx");
    ASSERT_TRUE(keyring->store(account, kdbxmill::SecretText("")));
    const auto read = keyring->read(account);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->view(), "");
}

}  // namespace
}  // namespace tarnwick::app
