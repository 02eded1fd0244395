/*
 * Runs PolkitPrompt against a mock of the polkit daemon on a private bus and checks both of its
 * questions: whether the user allowed the unlock, and whether the prompt can be used at all.
 * MockPolkit starts the daemon's template, and a test then shapes its answers with declare_action
 * or allow before it asks the prompt.
 */
#include "unlock/polkit_prompt.hpp"

#include <gtest/gtest.h>

#include "support/private_bus.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app {
namespace {

using testing::PrivateBus;

constexpr const char* polkit = "org.freedesktop.PolicyKit1";
constexpr const char* authority = "/org/freedesktop/PolicyKit1/Authority";

// The real pkcheck and pkaction against python3-dbusmock's polkit daemon on a private system bus.
struct MockPolkit {
    MockPolkit() { bus.start_template(polkit, "polkitd"); }

    // AddMethod replaces a method of the mock with a piece of Python whose ret becomes the reply.
    void declare_action()
    {
        // The tuple must match the signature a(ssssssuuua{ss}): six strings, three unsigned
        // numbers and a dictionary. The empty dictionary needs its signature spelled out, because
        // it has no entry to take the types from.
        const std::string listing = "ret = [('" + unlock_action_id() +
                                    "', 'Unlock', 'Unlock', 'Tarnwick', '', '', dbus.UInt32(2), dbus.UInt32(2), "
                                    "dbus.UInt32(2), dbus.Dictionary({}, signature='ss'))]";
        g_variant_unref(bus.call(polkit, authority, "org.freedesktop.DBus.Mock", "AddMethod",
                                 g_variant_new("(sssss)", "org.freedesktop.PolicyKit1.Authority", "EnumerateActions",
                                               "s", "a(ssssssuuua{ss})", listing.c_str())));
    }
    void allow()
    {
        const std::string action = unlock_action_id();
        // The ^as format reads a C array of strings that ends with a null pointer.
        const gchar* actions[] = {action.c_str(), nullptr};
        g_variant_unref(bus.call(polkit, authority, "org.freedesktop.DBus.Mock", "SetAllowed",
                                 g_variant_new("(^as)", actions)));
    }

    tarnwick::testing::TempDir dir;
    // The bus works in the directory, so it is declared after it and destroyed before it.
    PrivateBus bus{dir.path()};
};

TEST(PolkitPromptOnTheBus, TheDaemonsAnswerIsTheUsersAnswer)
{
    MockPolkit mock;
    PolkitPrompt prompt;
    const UnlockResult refused = prompt.confirm();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "the system did not allow the unlock");
    mock.allow();
    // The same prompt object is asked twice with different results, so an answer must not be kept
    // from one confirm to the next.
    EXPECT_TRUE(prompt.confirm().has_value());
}

TEST(PolkitPromptOnTheBus, PkactionFindsTheDeclaredAction)
{
    {
        MockPolkit mock;
        mock.declare_action();
        PolkitPrompt prompt;
        EXPECT_EQ(prompt.unavailable(), std::nullopt);
    }
    // The first mock is gone at the end of its block, so this one starts fresh. Its empty list of
    // actions stands for a system on which the action was not installed.
    MockPolkit mock;
    g_variant_unref(mock.bus.call(polkit, authority, "org.freedesktop.DBus.Mock", "AddMethod",
                                  g_variant_new("(sssss)", "org.freedesktop.PolicyKit1.Authority", "EnumerateActions",
                                                "s", "a(ssssssuuua{ss})", "ret = []")));
    PolkitPrompt prompt;
    EXPECT_EQ(prompt.unavailable(),
              "the system password prompt is not installed; it comes with the deb and rpm packages");
}

}  // namespace
}  // namespace tarnwick::app
