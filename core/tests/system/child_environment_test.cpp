#include "system/child_environment.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "system/run_program.hpp"

namespace tarnwick::system {
namespace {

// What is set for the web processes stays in this process's environment and reaches no program
// started here; a value the user had already is theirs and is passed on.
TEST(ChildEnvironment, ProgramsStartedHereGetTheEnvironmentWithoutWhatWasSetForTheWebProcesses)
{
    ::setenv("TARNWICK_TEST_USERS_OWN", "theirs", 1);
    set_for_web_processes_only("TARNWICK_TEST_USERS_OWN", "ours");
    set_for_web_processes_only("TARNWICK_TEST_WEB_ONLY", "for-the-pages");
    EXPECT_STREQ(std::getenv("TARNWICK_TEST_WEB_ONLY"), "for-the-pages");
    EXPECT_STREQ(std::getenv("TARNWICK_TEST_USERS_OWN"), "theirs");

    const auto run = run_program("/usr/bin/env", {});
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->exit_code, 0);
    EXPECT_EQ(run->out.find("TARNWICK_TEST_WEB_ONLY"), std::string::npos) << run->out;
    EXPECT_NE(("\n" + run->out).find("\nTARNWICK_TEST_USERS_OWN=theirs\n"), std::string::npos) << run->out;
    EXPECT_NE(run->out.find("PATH="), std::string::npos) << run->out;
    ::unsetenv("TARNWICK_TEST_USERS_OWN");
}

}  // namespace
}  // namespace tarnwick::system
