/*
 * Runs real shell commands through run_process to check input, environment, both output streams
 * and the exit code; a program that doesn't exist gives -1.
 */
#include <gtest/gtest.h>

#include "support/process.hpp"

namespace kdbxmill::testing {
namespace {

TEST(ProcessSupport, RunsAndCapturesBothStreams)
{
    const auto r = run_process({"sh", "-c", "cat; echo oops >&2; exit 3"}, "hello\n", {"X=1"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "hello\n");
    EXPECT_EQ(r.err, "oops\n");
    EXPECT_EQ(run_process({"sh", "-c", "echo $X"}, "", {"X=42"}).out, "42\n");
    EXPECT_EQ(run_process({"no-such-program-here"}).exit_code, -1);
}

}  // namespace
}  // namespace kdbxmill::testing
