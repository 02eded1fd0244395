// The daemon import against gnome-keyring on a private session bus: the daemon's WebDAV password
// kept as the daemon keeps it (service "tarnwick", the bare user name as the account) moves into
// the application's item of each remote.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/secret_service.hpp"
#include "support/sync_app.hpp"
#include "support/temp_dir.hpp"
#include "sync/keyring.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;

const bool session = [] {
    testing::use_secret_service_session();
    return true;
}();

constexpr std::string_view remote = "https://127.0.0.1:9/vault.kdbx";

class DaemonImportKeyring : public ::testing::Test {
protected:
    DaemonImportKeyring()
    {
        const fs::path config = app.home() / ".config/tarnwick/config.toml";
        fs::create_directories(config.parent_path());
        tarnwick::testing::write_file(config, fmt::format("username = \"daemon-user\"\nlocal_path = \"~/vault.kdbx\"\n"
                                                          "remote_url = \"{}\"\n",
                                                          remote));
    }

    testing::SyncApp app{secret_service_keyring()};
};

TEST_F(DaemonImportKeyring, TheDaemonsPasswordMovesToTheRemotesItem)
{
    auto keyring = secret_service_keyring();
    ASSERT_TRUE(keyring->store("daemon-user", kdbxmill::SecretText("the daemon's pässword")));
    const testing::CallResult applied = app.call("import_daemon_apply");
    ASSERT_TRUE(applied.ok) << applied.error;
    const auto moved = keyring->read(keyring_account("daemon-user", remote));
    ASSERT_TRUE(moved) << moved.error().text;
    EXPECT_EQ(moved->view(), "the daemon's pässword");
    // The daemon's own item stays.
    EXPECT_TRUE(keyring->read("daemon-user"));
    ASSERT_TRUE(keyring->remove("daemon-user"));
    ASSERT_TRUE(keyring->remove(keyring_account("daemon-user", remote)));
}

TEST_F(DaemonImportKeyring, WithoutTheDaemonsItemNothingIsStored)
{
    const testing::CallResult applied = app.call("import_daemon_apply");
    EXPECT_FALSE(applied.ok);
    EXPECT_EQ(applied.error, fmt::format("sync config: the daemon's password for daemon-user: {}", keyring_not_found_text));
    const auto absent = secret_service_keyring()->read(keyring_account("daemon-user", remote));
    ASSERT_FALSE(absent);
    EXPECT_TRUE(absent.error().not_found);
}

}  // namespace
}  // namespace tarnwick::app
