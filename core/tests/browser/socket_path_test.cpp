/*
 * Checks where the sockets of the browser and the agent are placed, given the home, the runtime
 * folder and the user id. The first test passes these values in directly, while the second reads
 * them from the process environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "system/user_sockets.hpp"

namespace tarnwick::system {
namespace {

TEST(SocketPath, TheRuntimeFolderOrTheCacheFolderWithTheTmpFallbackForLongPaths)
{
    const struct {
        std::optional<std::string> home;
        std::optional<std::string> runtime_dir;
        // An empty path marks the cases that must fail; HOME is required even when a runtime
        // folder is given.
        std::string path;  // "" for "HOME is not set"
    } cases[] = {
        {"/home/ann", "/run/user/1000", "/run/user/1000/tarnwick/browser.sock"},
        {"/home/ann", std::nullopt, "/home/ann/.cache/tarnwick/browser.sock"},
        {std::nullopt, "/run/user/1000", ""},
        {std::nullopt, std::nullopt, ""},
        // 103 bytes are kept, 104 are not.
        {"/h", "/" + std::string(80, 'r'), "/" + std::string(80, 'r') + "/tarnwick/browser.sock"},
        {"/h", "/" + std::string(81, 'r'), "/tmp/tarnwick-1000/browser.sock"},
    };
    for (const auto& c : cases) {
        const auto path = browser_socket_path(SocketEnvironment{c.home, c.runtime_dir, 1000});
        if (c.path.empty()) {
            ASSERT_FALSE(path);
            EXPECT_EQ(path.error().message(), "HOME is not set");
            continue;
        }
        ASSERT_TRUE(path);
        EXPECT_EQ(path->string(), c.path);
        EXPECT_LE(path->string().size(), 103u);
        EXPECT_EQ(agent_socket_path(SocketEnvironment{c.home, c.runtime_dir, 1000})->filename(), "ssh.sock");
    }
}

TEST(SocketPath, AnEmptyRuntimeFolderCountsAsUnset)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, since the setenv call below may invalidate the pointer from getenv.
    const std::optional<std::string> saved = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    // Read while the variable is empty; the check itself waits until the old value is back.
    const SocketEnvironment environment = SocketEnvironment::from_process();
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(environment.runtime_dir, std::nullopt);
}

}  // namespace
}  // namespace tarnwick::system
