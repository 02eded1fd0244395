// The Secret Service keyring on a private session bus with gnome-keyring-daemon.

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include "startup/lock_setup.hpp"
#include "support/secret_service.hpp"
#include "sync/keyring.hpp"

namespace tarnwick::app {
namespace {

// Registers the private session before main, so that its bus is up before the first test asks for
// a keyring.
const bool session = [] {
    testing::use_secret_service_session();
    return true;
}();

// Storing twice under one account must leave a single item: the read gives the second password,
// and after one remove nothing is found. The non-ASCII letter checks that UTF-8 text comes back
// unchanged.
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
    // Callers tell a missing item by this flag, so both the flag and the fixed text are checked.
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

// An item holding an empty password must read back as a success with empty text, not as a missing
// item.
TEST(SecretServiceKeyring, AnEmptyPasswordIsAPasswordToo)
{
    auto keyring = secret_service_keyring();
    const std::string account = keyring_account("e", "https://dav.example/e.kdbx");
    ASSERT_TRUE(keyring->store(account, kdbxmill::SecretText("")));
    const auto read = keyring->read(account);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->view(), "");
}

// An item as an older build kept it: found by its service and account alone.
const SecretSchema* item_schema()
{
    // The schema name is left out of matching, so lookups go by service and account whatever
    // schema an item was stored under. The entry with a null name ends the attribute list.
    static const SecretSchema schema = {"org.tarnwick.test.Item",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    return &schema;
}

// The attributes are passed as name and value pairs, and the closing nullptr ends them; without it
// libsecret would read past the arguments. The nullptr before the error is the unused cancellable.
void store_item(const char* service, const char* account)
{
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(item_schema(), SECRET_COLLECTION_DEFAULT, "old item", "key bytes", nullptr,
                                           &error, "service", service, "account", account, nullptr))
        << (error ? error->message : "");
}

// A failed lookup also counts as absent, because the error is cleared and only the result is
// looked at. The returned password is owned here and must be released with libsecret's own
// function, which accepts null.
bool item_exists(const char* service, const char* account)
{
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(item_schema(), nullptr, &error, "service", service, "account", account, nullptr);
    g_clear_error(&error);
    const bool exists = found != nullptr;
    secret_password_free(found);
    return exists;
}

// Three items differ in one attribute at a time: the path is remembered or not, and the service is
// the unlock one or another. Only the item with the unlock service and a remembered path may go.
TEST(SecretServiceKeyring, QuickUnlockItemsOfOlderBuildsGoAtStartForRememberedDatabasesOnly)
{
    store_item("tarnwick-unlock", "/home/ann/Remembered.kdbx");
    store_item("tarnwick-unlock", "/home/ann/Forgotten.kdbx");
    store_item("tarnwick", "/home/ann/Remembered.kdbx");
    config::Config config;
    config.database.push_back(config::DatabaseEntry{.path = "/home/ann/Remembered.kdbx"});
    // This entry has no item in the keyring, so the removal also meets a database with nothing to
    // delete.
    config.database.push_back(config::DatabaseEntry{.path = "/home/ann/Never stored.kdbx"});

    // The real deletion function is passed in, so the checks below read the effect from the
    // keyring itself.
    remove_old_unlock_items(config, delete_secret_service_items);

    EXPECT_FALSE(item_exists("tarnwick-unlock", "/home/ann/Remembered.kdbx"));
    EXPECT_TRUE(item_exists("tarnwick-unlock", "/home/ann/Forgotten.kdbx"));
    // Another service's item under the same account is not touched.
    EXPECT_TRUE(item_exists("tarnwick", "/home/ann/Remembered.kdbx"));
}

}  // namespace
}  // namespace tarnwick::app
