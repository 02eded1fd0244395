/*
 * Checks which paths the config file and the sync directory get for given values of HOME and the
 * XDG variables. Each test changes the real process environment through an Environment object,
 * then asks the path functions, which must see the change at once.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/config.hpp"
#include "sync/state_file.hpp"
#include "system/user_dirs.hpp"

namespace tarnwick {
namespace {

// Sets the variables for one test and puts the old values back.
class Environment {
public:
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // Copied before setenv runs, since that may overwrite the text getenv points to. nullopt
        // records an unset variable, which differs from an empty one.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment()
    {
        // Newest first, because a name may be set twice: undoing "relative/config" and then
        // "/xdg/config" ends at the value from before the test.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(UserDirs, XdgVariablesWinWhenAbsolute)
{
    Environment env;
    env.set("HOME", "/home/u");
    env.set("XDG_CONFIG_HOME", "/xdg/config");
    env.set("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(config::default_config_path(), "/xdg/config/org.tarnwick.Tarnwick/config.toml");
    EXPECT_EQ(sync::default_sync_dir(), "/xdg/data/org.tarnwick.Tarnwick/sync");
    // A relative path counts as unset, so both results fall back to HOME.
    env.set("XDG_CONFIG_HOME", "relative/config");
    env.set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(config::default_config_path(), "/home/u/.config/org.tarnwick.Tarnwick/config.toml");
    EXPECT_EQ(sync::default_sync_dir(), "/home/u/.local/share/org.tarnwick.Tarnwick/sync");
}

TEST(UserDirs, WithoutHomeTheUsersEntryIsAsked)
{
    Environment env;
    env.set("HOME", nullptr);
    env.set("XDG_CONFIG_HOME", nullptr);
    const auto home = system::home_directory();
    ASSERT_TRUE(home);  // the test user has an entry in the password database
    EXPECT_EQ(config::default_config_path(), *home / ".config/org.tarnwick.Tarnwick/config.toml");
}

}  // namespace
}  // namespace tarnwick
