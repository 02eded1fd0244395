// The Secret Service keyring when gnome-keyring has no login keyring, and after the daemon has
// ended and come back: the passwords go to the default collection, made when there is none, and
// a new session is opened once the old one is gone.

#include <gtest/gtest.h>

#include <functional>

#include "support/secret_service.hpp"
#include "sync/keyring.hpp"

// libsecret keeps a few one-time GLib allocations (the session it opened with a service that has
// since gone) to the end of the process; the leak checker is told to look past GLib's own.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libsecret-1.so\n";
}

namespace tarnwick::app {
namespace {

const bool session = [] {
    testing::use_secret_service_session({.login = false});
    return true;
}();

const std::string account = keyring_account("ann", "https://dav.example/db.kdbx");

// Making the default collection asks for its password; the mock prompter gives it.
void store_first(Keyring& keyring)
{
    testing::answer_next_keyring_prompt("new keyring password");
    const auto stored = keyring.store(account, kdbxmill::SecretText("pässword"));
    ASSERT_TRUE(stored) << stored.error().text;
    EXPECT_FALSE(testing::keyring_prompt_waiting());
}

TEST(KeyringWithoutLogin, TheFirstPasswordGoesToANewDefaultCollection)
{
    auto keyring = secret_service_keyring();
    store_first(*keyring);
    const auto read = keyring->read(account);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->view(), "pässword");
    // The collection made is the default one: a second item needs no prompt.
    ASSERT_TRUE(keyring->store(keyring_account("bob", "https://dav.example/db.kdbx"), kdbxmill::SecretText("2")));
    ASSERT_TRUE(keyring->remove(account));
    EXPECT_TRUE(keyring->read(account).error().not_found);
}

TEST(KeyringWithoutLogin, ADismissedPromptIsRefusedInPlainWords)
{
    auto keyring = secret_service_keyring();
    testing::dismiss_next_keyring_prompt();
    const auto stored = keyring->store(account, kdbxmill::SecretText("x"));
    ASSERT_FALSE(stored);
    EXPECT_FALSE(stored.error().not_found);
    EXPECT_EQ(stored.error().text, "the keyring has no default collection, and making one was cancelled");
    // Asked again, the user may agree.
    store_first(*keyring);
}

// Each restart leaves the default collection locked and the client's session gone: reading,
// replacing and removing each open a new session, and unlock the collection through its prompt.
TEST(KeyringWithoutLogin, AfterTheServiceCameBackANewSessionIsOpened)
{
    auto keyring = secret_service_keyring();
    store_first(*keyring);
    testing::secret_service_session().restart_keyring();
    // The daemon starts with its collections locked: reading unlocks the default one.
    testing::answer_next_keyring_prompt("new keyring password");
    const auto read = keyring->read(account);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->view(), "pässword");
    EXPECT_FALSE(testing::keyring_prompt_waiting());
    const auto replaced = keyring->store(account, kdbxmill::SecretText("new"));
    ASSERT_TRUE(replaced) << replaced.error().text;
    EXPECT_EQ(keyring->read(account)->view(), "new");

    testing::secret_service_session().restart_keyring();
    testing::answer_next_keyring_prompt("new keyring password");
    const auto stored = keyring->store(account, kdbxmill::SecretText("after"));
    ASSERT_TRUE(stored) << stored.error().text;
    testing::secret_service_session().restart_keyring();
    // The item is there, locked: removing it unlocks the collection rather than finding nothing.
    testing::answer_next_keyring_prompt("new keyring password");
    const auto removed = keyring->remove(account);
    ASSERT_TRUE(removed) << removed.error().text;
    EXPECT_FALSE(testing::keyring_prompt_waiting());
    EXPECT_TRUE(keyring->read(account).error().not_found);
    // Nor does it come back from the keyring's file.
    testing::secret_service_session().restart_keyring();
    EXPECT_TRUE(keyring->read(account).error().not_found);
}

// An item left locked because the user dismissed the unlock prompt is a failure said plainly, not
// a missing item: callers take that as no password, and forgetting one as done, while the password
// is still there.
TEST(KeyringWithoutLogin, AnItemLeftLockedIsRefusedNotMissing)
{
    auto keyring = secret_service_keyring();
    store_first(*keyring);
    testing::secret_service_session().restart_keyring();
    const struct {
        const char* call;
        std::function<kdbxmill::Result<void, KeyringFailure>()> run;
    } calls[] = {
        {"read",
         [&]() -> kdbxmill::Result<void, KeyringFailure> {
             auto read = keyring->read(account);
             if (!read)
                 return kdbxmill::fail(std::move(read.error()));
             return {};
         }},
        {"remove", [&] { return keyring->remove(account); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.call);
        testing::dismiss_next_keyring_prompt();
        const auto refused = call.run();
        ASSERT_FALSE(refused);
        EXPECT_FALSE(refused.error().not_found);
        EXPECT_EQ(refused.error().text, "the keyring is locked, and unlocking it was cancelled");
        EXPECT_FALSE(testing::keyring_prompt_waiting());
    }
    testing::answer_next_keyring_prompt("new keyring password");
    const auto read = keyring->read(account);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->view(), "pässword");
}

}  // namespace
}  // namespace tarnwick::app
