// ssh logs in to sshd servers on loopback through the agent: a direct login binds its session
// and signs after consent; a login forwarded through a first server names both hosts in the
// question; a client in a real terminal is described with its session.

#include <gtest/gtest.h>

#include "support/openssh_tools.hpp"
#include "support/ssh_agent_fixture.hpp"
#include "support/sshd_server.hpp"

namespace tarnwick::ssh {
namespace {

using testing::make_ssh_key;
using testing::read_text;

// Runs real ssh and ssh-keygen clients against an agent whose host records the questions put to
// the user. The helpers store a key in the agent and delete its private file, give client and host
// the same known hosts text, and run ssh through the agent. A login test makes its keys first,
// starts servers that accept them, writes the known hosts, then logs in and reads back the
// questions. The fixture is rebuilt for each test, so question counts start at zero.
class AgentSessions : public ::testing::Test {
protected:
    // A key entry, and the key's public line for authorized_keys.
    std::string key_entry(const std::string& name)
    {
        const auto path = make_ssh_key(agent.dir() / name, "ed25519", "", name);
        agent.host().add_key_entry(name, read_text(path));
        // With the private file gone, a signature for this key can come from the agent alone.
        std::filesystem::remove(path);
        const std::string line = read_text(path.string() + ".pub");
        return line.substr(0, line.find('\n'));
    }
    std::filesystem::path known_hosts(const std::vector<const testing::SshdServer*>& servers)
    {
        std::string text;
        for (const auto* server : servers)
            text += server->known_hosts_line() + "\n";
        const auto path = agent.dir() / "known_hosts";
        testing::write_file(path, text);
        agent.host().set_known_hosts(text);
        return path;
    }
    kdbxmill::testing::ProcessResult ssh(const testing::SshdServer& server, const std::filesystem::path& hosts,
                                         const std::vector<std::string>& extra, const std::string& command)
    {
        std::vector<std::string> argv{"ssh"};
        // Options go in front because ssh takes the words after the destination as the remote
        // command, which is why the command is pushed last.
        argv.insert(argv.end(), extra.begin(), extra.end());
        const auto arguments = server.ssh_arguments(hosts);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(command);
        return agent.run(argv);
    }

    testing::SshAgentFixture agent;
};

TEST_F(AgentSessions, ADirectLoginIsAskedForWithoutARoute)
{
    const std::string key = key_entry("direct");
    const testing::SshdServer server({key});
    const auto hosts = known_hosts({&server});
    const auto login = ssh(server, hosts, {}, "echo logged-in");
    ASSERT_EQ(login.exit_code, 0) << login.err << server.log();
    EXPECT_EQ(login.out, "logged-in\n");
    const auto questions = agent.host().questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "direct");
    EXPECT_EQ(questions[0].peer.program, "/usr/bin/ssh");
    EXPECT_FALSE(questions[0].route);

    // The consent given to the first login must not carry over: the same key and server now meet a
    // refusal, and the login has to fail.
    agent.host().set_answer([](const SshQuestion&, const CancelFlag&) { return false; });
    EXPECT_NE(ssh(server, hosts, {}, "echo again").exit_code, 0);
}

TEST_F(AgentSessions, AForwardedLoginNamesTheHopAndTheDestination)
{
    const std::string first_key = key_entry("first");
    const std::string second_key = key_entry("second");
    const testing::SshdServer first({first_key});
    const testing::SshdServer second({second_key});
    const auto hosts = known_hosts({&first, &second});
    std::string inner = "ssh";
    // The remote shell splits the command again, so single quotes keep each argument whole. An
    // argument holding a single quote would break this.
    for (const std::string& argument : second.ssh_arguments(hosts))
        inner += " '" + argument + "'";
    inner += " echo second-hop";
    // -A forwards the agent to the first server. The inner ssh needs it to sign with the second
    // key, whose private file is gone.
    const auto login = ssh(first, hosts, {"-A"}, inner);
    ASSERT_EQ(login.exit_code, 0) << login.err << first.log() << second.log();
    EXPECT_EQ(login.out, "second-hop\n");

    const auto questions = agent.host().questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, "first");
    EXPECT_FALSE(questions[0].route);
    EXPECT_EQ(questions[1].title, "second");
    ASSERT_TRUE(questions[1].route);
    EXPECT_EQ(questions[1].route->destination, "[127.0.0.1]:" + std::to_string(second.port()));
    EXPECT_EQ(questions[1].route->through, (std::vector<std::string>{"[127.0.0.1]:" + std::to_string(first.port())}));
}

TEST_F(AgentSessions, AClientInARealTerminalIsDescribedByItsSession)
{
    const auto key = make_ssh_key(agent.dir() / "pts", "ed25519", "", "pts");
    agent.host().add_key_entry("pts", read_text(key));
    std::filesystem::remove(key);
    testing::write_file(agent.dir() / "message", "m");
    // The trailing true keeps the shell alive as the client's parent, where a shell may otherwise
    // replace itself with its last command. It also makes the exit status 0 whatever ssh-keygen
    // does, so the signature file is what shows success.
    const std::string command = "SSH_AUTH_SOCK=" + agent.socket().string() + " ssh-keygen -Y sign -n file -f " +
                                key.string() + ".pub " + (agent.dir() / "message").string() + "; true";
    const auto signed_ = kdbxmill::testing::run_process({"script", "-qec", command, "/dev/null"});
    ASSERT_EQ(signed_.exit_code, 0) << signed_.err << signed_.out;
    ASSERT_TRUE(std::filesystem::exists(agent.dir() / "message.sig")) << signed_.out;
    const auto questions = agent.host().questions();
    ASSERT_EQ(questions.size(), 1u);
    const Peer& peer = questions[0].peer;
    EXPECT_EQ(peer.program, "/usr/bin/ssh-keygen");
    ASSERT_TRUE(peer.terminal);
    // The session is led by the shell on script's new terminal, not by ssh-keygen itself.
    EXPECT_NE(peer.terminal->leader, peer.pid);
    ASSERT_TRUE(peer.terminal->device);
    EXPECT_TRUE(peer.terminal->device->starts_with("pts/")) << *peer.terminal->device;
    ASSERT_TRUE(peer.terminal->shell);
    EXPECT_EQ(peer.parent, peer.terminal->shell);  // the shell that script started ran the client

    // A client without a terminal has none.
    testing::write_file(agent.dir() / "message2", "m");
    ASSERT_EQ(agent.run({"ssh-keygen", "-Y", "sign", "-n", "file", "-f", key.string() + ".pub",
                         (agent.dir() / "message2").string()}).exit_code, 0);
    EXPECT_FALSE(agent.host().questions().back().peer.terminal);
}

}  // namespace
}  // namespace tarnwick::ssh
