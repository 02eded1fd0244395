/*
 * Writes a database to disk, records its path in the state and opens it with the vault_open
 * command, so later calls work on an open vault.
 */
#include "support/open_vault_app.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/path_guards.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app::testing {

OpenVaultApp::OpenVaultApp(const kdbxmill::Database& db)
{
    tarnwick::testing::write_database(database(), db);
    remember_picked_path(state(), database());
    const nlohmann::json args = {{"path", system::path_text(database())},
                                 {"password", tarnwick::testing::test_password}};
    const CallResult opened = call("vault_open", args.dump());
    // A failed open marks the test as failed but does not stop the constructor, so the test body
    // still runs.
    EXPECT_TRUE(opened.ok) << opened.error;
}

// Reopens the file on each call, in binary mode, so nothing is cached between reads.
std::string OpenVaultApp::file_bytes() const
{
    std::ifstream in(database(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string OpenVaultApp::answer(std::string_view name, std::string_view json)
{
    const CallResult result = call(name, json);
    EXPECT_TRUE(result.ok) << name << ": " << result.error;
    return result.json;
}

}  // namespace tarnwick::app::testing
