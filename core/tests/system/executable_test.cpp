/*
 * Checks that the path found for the running program is absolute, executable and the same one that
 * the /proc/self/exe link names.
 */
#include "system/executable.hpp"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace tarnwick::system {
namespace {

TEST(CurrentExecutable, IsTheRunningTestProgram)
{
    const auto path = current_executable_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(*path, std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(::access(path->c_str(), X_OK), 0);
}

}  // namespace
}  // namespace tarnwick::system
