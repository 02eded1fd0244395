/*
 * Makes sure one exact version of a package is installed and answers its folder. Under an
 * exclusive file lock it compares the version in the installed package.json with the wanted one,
 * runs npm only when they differ, and then compares again. Name and version are both part of the
 * folder name, so two versions can stand side by side.
 */
#include "support/npm_package.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace tarnwick::testing {

namespace fs = std::filesystem;

fs::path npm_package(std::string_view name, std::string_view version)
{
    // A scoped name ("@scope/name") makes one folder name, not two.
    std::string folder = fmt::format("npm_{}_{}", name, version);
    std::ranges::replace(folder, '/', '_');
    const fs::path prefix = fs::current_path() / folder;
    // The lock file lies beside the prefix, which may not exist yet. flock blocks until the other
    // holder closes its descriptor or dies, and O_CLOEXEC keeps npm from inheriting the lock.
    struct InstallLock {
        int fd;
        explicit InstallLock(const fs::path& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
        {
            EXPECT_GE(fd, 0) << std::strerror(errno);
            EXPECT_EQ(::flock(fd, LOCK_EX), 0) << std::strerror(errno);
        }
        ~InstallLock()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } const lock(prefix.string() + ".lock");
    const fs::path module = prefix / "node_modules" / name;
    const auto installed_version = [&]() -> std::string {
        std::ifstream manifest(module / "package.json");
        // A missing manifest counts as not installed.
        if (!manifest)
            return {};
        return nlohmann::json::parse(manifest, nullptr, false).value("version", "");
    };
    if (installed_version() != version) {
        fs::create_directories(prefix);
        const auto result = kdbxmill::testing::run_process({"npm", "install", "--no-save", "--no-audit", "--no-fund",
                                                            "--prefix", prefix.string(),
                                                            fmt::format("{}@{}", name, version)});
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    // This also catches an npm that exits 0 but leaves another version, so the version must be
    // exact and not a range.
    EXPECT_EQ(installed_version(), version);
    return module;
}

}  // namespace tarnwick::testing
