// The client description from a process table the test lays out itself, and from the real one.

#include "ssh/agent/peer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace tarnwick::ssh {
namespace {

namespace fs = std::filesystem;

// tty_nr for /dev/pts/N as the kernel encodes it (major 136 + N / 256, extended minors).
std::int32_t pts(int n)
{
    const int major = 136 + n / 256, minor = n % 256;
    return (major << 8) | (minor & 0xff) | ((minor & ~0xff) << 12);
}

class FakeProc : public ::testing::Test {
protected:
    // A process: its exe link, and a stat line with the given command, parent, session and tty.
    void process(std::int32_t pid, std::string exe, std::string command, std::int32_t parent, std::int32_t session,
                 std::int32_t tty, std::string started)
    {
        const fs::path folder = dir / std::to_string(pid);
        fs::create_directories(folder);
        if (!exe.empty())
            fs::create_symlink(exe, folder / "exe");
        std::string stat = std::to_string(pid) + " (" + command + ") S " + std::to_string(parent) + " " +
                           std::to_string(session) + " " + std::to_string(session) + " " + std::to_string(tty) +
                           " 0 4194560 100 0 0 0 0 0 0 0 20 0 1 0 " + started + " 1000 200\n";
        testing::write_file(folder / "stat", stat);
    }

    testing::TempDir dir;
    ProcFs proc{dir.path()};
};

TEST_F(FakeProc, AClientInATerminalIsNamedByItsSessionLeader)
{
    process(100, "/usr/bin/bash", "bash", 90, 100, pts(3), "5000");
    process(200, "/usr/bin/git", "git", 100, 100, 0, "6000");
    process(300, "/usr/bin/ssh", "ssh) S 1 2 (x", 200, 100, 0, "7000");
    const Peer peer = build_peer(300, proc);
    EXPECT_EQ(peer.pid, 300);
    EXPECT_EQ(peer.program, "/usr/bin/ssh");
    EXPECT_EQ(peer.started, "7000");
    EXPECT_EQ(peer.parent, "git");
    ASSERT_TRUE(peer.terminal);
    EXPECT_EQ(*peer.terminal, (Terminal{100, "5000", "bash", "pts/3"}));
}

TEST_F(FakeProc, WalksEndWithoutATerminal)
{
    process(10, "/usr/bin/launcher", "launcher", 1, 10, 0, "1");
    process(20, "/usr/bin/ssh", "ssh", 10, 10, 0, "2");
    Peer peer = build_peer(20, proc);
    EXPECT_EQ(peer.parent, "launcher");
    EXPECT_FALSE(peer.terminal);

    // A leader that has gone: no terminal.
    process(40, "/usr/bin/ssh", "ssh", 1, 39, pts(1), "4");
    EXPECT_FALSE(build_peer(40, proc).terminal);

    // More than 32 processes between the client and its terminal.
    process(1000, "/bin/sh", "sh", 1, 1000, pts(2), "1");
    for (int i = 1; i <= 40; ++i)
        process(1000 + i, "/bin/sh", "sh", 1000 + i - 1, 1000, 0, "1");
    EXPECT_TRUE(build_peer(1031, proc).terminal);
    EXPECT_FALSE(build_peer(1032, proc).terminal);

    EXPECT_EQ(build_peer(std::nullopt, proc), Peer{});
    const Peer gone = build_peer(4242, proc);
    EXPECT_EQ(gone, Peer{4242});
}

TEST(ProcStat, FieldsAndNumbers)
{
    EXPECT_EQ(pts_device(pts(3)), "pts/3");
    EXPECT_EQ(pts_device((137 << 8) | 4), "pts/260");
    EXPECT_EQ(pts_device(pts(300)), "pts/300");
    EXPECT_FALSE(pts_device((4 << 8) | 1));  // a virtual console
    const std::vector<std::string> fields = {"S", "+12", "-3", "x", "2147483648", "+-1", "007"};
    EXPECT_EQ(parse_stat_int(fields, 1), 12);
    EXPECT_EQ(parse_stat_int(fields, 2), -3);
    EXPECT_FALSE(parse_stat_int(fields, 3));
    EXPECT_FALSE(parse_stat_int(fields, 4));
    EXPECT_FALSE(parse_stat_int(fields, 5));
    EXPECT_EQ(parse_stat_int(fields, 6), 7);
    EXPECT_FALSE(parse_stat_int(fields, 7));
}

TEST(ProcStat, TheRealProcessTableDescribesThisProcess)
{
    const Peer self = build_peer(::getpid());
    EXPECT_EQ(self.program, fs::read_symlink("/proc/self/exe").string());
    ASSERT_TRUE(self.started);
    EXPECT_FALSE(self.started->empty());
    EXPECT_EQ(read_proc_stat(::getpid())[0].size(), 1u);  // the state letter comes first
}

}  // namespace
}  // namespace tarnwick::ssh
