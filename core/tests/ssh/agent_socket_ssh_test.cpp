// The agent's socket against OpenSSH's clients and a raw client: listing, signing with consent,
// the framing limits, the wait for an unlocked vault, and what ends a connection.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "ssh/agent/agent_messages.hpp"
#include "util/base64.hpp"
#include "support/openssh_tools.hpp"
#include "support/ssh_agent_fixture.hpp"

namespace tarnwick::ssh {
namespace {

using testing::AgentClient;
using testing::make_ssh_key;
using testing::read_text;

// Drives a running agent through its Unix socket, with OpenSSH's tools for listing and signing and
// with a raw client for framing, timing and disconnects. Tests set the host's state first, such as
// its entries, its lock or its answer to a question, then send requests and check both the reply
// and what the host recorded. The agent works on other threads than the test, so conditions
// without a reply to wait for are polled with a time limit. Two tests build their own set-up, one
// for a short unlock wait and one for a listener that cannot start.
class AgentSocket : public ::testing::Test {
protected:
    // A key made by ssh-keygen, stored in an entry; its public line (with comment) is written
    // beside it as ssh-add and ssh-keygen read it.
    std::filesystem::path key_entry(const std::string& name, const std::string& type, std::vector<std::string> extra = {})
    {
        // The private file stays on disk here, so a test that must prove the agent signed has to
        // remove it. The key comment, such as ed@test, is what the listings are checked for.
        const auto path = make_ssh_key(agent.dir() / name, type, "", name + "@test", extra);
        agent.host().add_key_entry(name, read_text(path));
        return path;
    }
    static std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

    testing::SshAgentFixture agent;
};

TEST_F(AgentSocket, SshAddListsTheKeysOfTheDatabase)
{
    const auto ed = key_entry("ed", "ed25519");
    const auto rsa = key_entry("rsa", "rsa", {"-b", "2048"});
    const auto listed = agent.run({"ssh-add", "-L"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // The database's entries come in no fixed order.
    const std::string ed_line = read_text(ed.string() + ".pub"), rsa_line = read_text(rsa.string() + ".pub");
    // Whole lines are compared, so a changed key comment or an extra key fails the test too.
    EXPECT_TRUE(listed.out == ed_line + rsa_line || listed.out == rsa_line + ed_line) << listed.out;
    const auto fingerprints = agent.run({"ssh-add", "-l"});
    ASSERT_EQ(fingerprints.exit_code, 0);
    EXPECT_NE(fingerprints.out.find("ed@test (ED25519)"), std::string::npos) << fingerprints.out;
    EXPECT_NE(fingerprints.out.find("rsa@test (RSA)"), std::string::npos);
}

TEST_F(AgentSocket, AnEmptyAgentAndALockedOneListNothing)
{
    // ssh-add exits with 1 when the agent holds no keys and with 2 when it cannot reach an agent,
    // so this also shows that the agent answered.
    EXPECT_EQ(agent.run({"ssh-add", "-l"}).exit_code, 1);
    key_entry("ed", "ed25519");
    agent.host().set_locked(true);
    std::thread unlock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        agent.host().set_locked(false);
    });
    const auto started = std::chrono::steady_clock::now();
    const auto listed = agent.run({"ssh-add", "-l"});
    // Joined before the checks, because destroying a thread that is still joinable ends the
    // program.
    unlock.join();
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The first listing found the vault unlocked and asked for no window, so the one counted
    // belongs to the locked request.
    EXPECT_EQ(agent.host().windows_shown(), 1);
}

TEST_F(AgentSocket, SshAddTestsSignaturesAndRsaKeysRefuseSha1)
{
    const auto ed = key_entry("ed", "ed25519");
    const auto rsa = key_entry("rsa", "rsa", {"-b", "2048"});
    // ssh-add -T has the agent sign some data and verifies the result with the public key, so exit
    // code 0 means the signature was valid.
    const auto ed_test = agent.run({"ssh-add", "-T", ed.string() + ".pub"});
    EXPECT_EQ(ed_test.exit_code, 0) << ed_test.err;
    EXPECT_NE(agent.run({"ssh-add", "-T", rsa.string() + ".pub"}).exit_code, 0);
    // ssh-add -T of an RSA key asks for an "ssh-rsa" signature: refused before the user is asked.
    EXPECT_EQ(agent.host().questions().size(), 1u);
}

TEST_F(AgentSocket, SshKeygenSignsThroughTheAgentAfterConsent)
{
    // The extra arguments are either empty or "-b" and a size, which lets extra[1] serve as the
    // size in names below.
    struct Case {
        std::string type;
        std::vector<std::string> extra;
    };
    for (const Case& c : {Case{"ed25519", {}}, Case{"rsa", {"-b", "2048"}}, Case{"ecdsa", {"-b", "256"}},
                          Case{"ecdsa", {"-b", "384"}}}) {
        SCOPED_TRACE(c.type + (c.extra.empty() ? "" : c.extra[1]));
        // The size is part of the name because two cases share the type ecdsa: k_ecdsa256 and
        // k_ecdsa384 must not use the same files.
        const std::string name = "k_" + c.type + (c.extra.empty() ? "" : c.extra[1]);
        const auto key = key_entry(name, c.type, c.extra);
        const auto message = agent.dir() / (name + ".txt");
        testing::write_file(message, "signed through the agent\n");
        // The private key file goes, so that ssh-keygen has only the agent to sign with.
        std::filesystem::remove(key);
        const auto signed_ = agent.run({"ssh-keygen", "-Y", "sign", "-n", "file", "-f", key.string() + ".pub",
                                        message.string()});
        ASSERT_EQ(signed_.exit_code, 0) << signed_.err;
        // check-novalidate verifies the signature without a list of allowed signers and reads the
        // message from standard input.
        const auto checked = kdbxmill::testing::run_process(
            {"ssh-keygen", "-Y", "check-novalidate", "-n", "file", "-s", message.string() + ".sig"},
            read_text(message));
        EXPECT_EQ(checked.exit_code, 0) << checked.err << checked.out;
    }
    // Set after the loop, whose signatures need consent. From here a request is refused, and
    // ssh-keygen has no private file to fall back on.
    agent.host().set_answer([](const SshQuestion&, const CancelFlag&) { return false; });
    const auto key = key_entry("denied", "ed25519");
    testing::write_file(agent.dir() / "m", "x");
    std::filesystem::remove(key);
    EXPECT_NE(agent.run({"ssh-keygen", "-Y", "sign", "-n", "file", "-f", key.string() + ".pub",
                         (agent.dir() / "m").string()}).exit_code, 0);
}

TEST_F(AgentSocket, FramesAreLimitedAndMalformedOnesCloseTheConnection)
{
    {
        AgentClient client(agent.socket());
        // A message of exactly the allowed size is still read whole. Its unknown type gets a
        // failure, and the listing that follows shows the connection stays open.
        std::vector<std::uint8_t> largest(max_agent_message, 0);
        largest[0] = 99;
        client.send_message(largest);
        EXPECT_EQ(client.answer(), agent_failure());
        client.send_message({agent_message::request_identities});
        EXPECT_EQ(client.answer(), (std::vector<std::uint8_t>{12, 0, 0, 0, 0}));
    }
    // Raw frames, each starting with its own four-byte big-endian length. In the last, 0x1d is 29:
    // one type byte, four bytes of string length and the 24 characters of the name.
    const std::vector<std::vector<std::uint8_t>> closing = {
        {0x00, 0x04, 0x00, 0x01},  // one byte more than allowed: no body is waited for
        {0x00, 0x00, 0x00, 0x00},
        {0x00, 0x00, 0x00, 0x05, 13, 0, 0, 0, 9},  // a truncated signing request
        {0x00, 0x00, 0x00, 0x1d, 27, 0, 0, 0, 24, 's', 'e', 's', 's', 'i', 'o', 'n', '-', 'b', 'i', 'n', 'd', '@', 'o',
         'p', 'e', 'n', 's', 's', 'h', '.', 'c', 'o', 'm'},  // a bind without its fields
    };
    for (const auto& bytes : closing) {
        // A new connection for each frame, since the previous one was closed by the agent.
        AgentClient client(agent.socket());
        client.send_bytes(bytes);
        EXPECT_TRUE(client.closed()) << bytes.size();
    }
    AgentClient cut(agent.socket());
    // Announces 16 bytes but sends one, then ends the stream: the agent must give up on the rest
    // instead of waiting for it.
    cut.send_bytes({0x00, 0x00, 0x00, 0x10, 11});
    cut.close_writing();
    EXPECT_TRUE(cut.closed());

    AgentClient other(agent.socket());
    // Well-framed requests that are refused do not end the connection: the three go over the same
    // one.
    for (const std::uint8_t type : {17, 18, 19}) {
        other.send_message({type});
        EXPECT_EQ(other.answer(), agent_failure());
    }
}

TEST_F(AgentSocket, TheNinthWaiterForAnUnlockIsAnsweredAtOnce)
{
    agent.host().set_locked(true);
    std::vector<std::unique_ptr<AgentClient>> waiting;
    for (int i = 0; i < 8; ++i) {
        waiting.push_back(std::make_unique<AgentClient>(agent.socket()));
        waiting.back()->send_message({agent_message::request_identities});
    }
    // Waits up to two seconds until the eight requests are counted as waiting. Without this the
    // ninth client could be served before one of them and take a waiting place itself.
    for (int i = 0; i < 200 && agent.service()->unlock_waiters->load() < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(agent.service()->unlock_waiters->load(), 8);
    AgentClient ninth(agent.socket());
    ninth.send_message({agent_message::request_identities});
    // The vault is still locked, so this empty list, type 12 and a count of zero, can come only
    // from the limit on waiters.
    EXPECT_EQ(ninth.answer(std::chrono::seconds(2)), (std::vector<std::uint8_t>{12, 0, 0, 0, 0}));
    EXPECT_EQ(agent.host().windows_shown(), 9);  // every locked request asks for the window

    agent.host().set_locked(false);
    // The vault has no entries, so the eight get the same empty list after the unlock. What sets
    // them apart from the ninth is when it comes.
    for (const auto& client : waiting)
        EXPECT_EQ(client->answer(std::chrono::seconds(5)), (std::vector<std::uint8_t>{12, 0, 0, 0, 0}));
    for (int i = 0; i < 200 && agent.service()->unlock_waiters->load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(agent.service()->unlock_waiters->load(), 0);
}

TEST(AgentSocketWait, ALockedVaultIsWaitedForOnlyAsLongAsTheWaitLasts)
{
    testing::SshAgentFixture agent(std::chrono::milliseconds(300));
    agent.host().set_locked(true);
    AgentClient client(agent.socket());
    // Taken before the request is sent, so the measured time cannot come out shorter than the
    // agent's wait.
    const auto started = std::chrono::steady_clock::now();
    client.send_message({agent_message::request_identities});
    EXPECT_EQ(client.answer(), (std::vector<std::uint8_t>{12, 0, 0, 0, 0}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
}

TEST_F(AgentSocket, AClientThatSpeaksDuringItsPromptLosesTheConnectionAndThePrompt)
{
    const auto key = key_entry("ed", "ed25519");
    // Atomic because the answer function sets them on another thread while the test polls them.
    std::atomic<bool> asked = false, cancelled = false;
    // Holds the prompt open until it is cancelled, for about five seconds at most. It returns true
    // even then, so the closed connection cannot be put down to a refusal.
    agent.host().set_answer([&](const SshQuestion&, const CancelFlag& cancel) {
        asked = true;
        for (int i = 0; i < 1000 && !cancel->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancelled = cancel->load();
        return true;
    });
    const std::string pub = read_text(key.string() + ".pub");
    // Takes the text between the first and the last space, which relies on a key comment without
    // spaces. In "ssh-ed25519 AAAA ed@test" the spaces are at 11 and 16, so 16 - 11 - 1 gives the
    // four characters of the key.
    const auto blob = kdbxmill::base64_decode(pub.substr(pub.find(' ') + 1, pub.rfind(' ') - pub.find(' ') - 1));
    ASSERT_TRUE(blob);
    // A signing request is its type, the key blob, the data to sign and the flags, in that order.
    std::vector<std::uint8_t> sign{agent_message::sign_request};
    put_string(sign, *blob);
    put_string(sign, Bytes{1, 2, 3});
    put_u32(sign, 0);
    for (const bool hang_up : {false, true}) {
        asked = cancelled = false;
        AgentClient client(agent.socket());
        client.send_message(sign);
        // The client may act only once the prompt is up, otherwise the test would not cover a
        // prompt in progress.
        for (int i = 0; i < 500 && !asked; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(asked);
        if (hang_up)
            client.close_writing();
        else
            client.send_message({agent_message::request_identities});
        EXPECT_TRUE(client.closed());
        // The answer function looks at the cancel flag every five milliseconds, so the client may
        // see the close before cancelled is set.
        for (int i = 0; i < 500 && !cancelled; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(cancelled);
    }
}

TEST_F(AgentSocket, OnlyClientsOfTheSameUserAreServed)
{
    ASSERT_EQ(::getuid(), 0u) << "needs to run as root to connect as another user";
    // The socket and the folders above it are opened to everyone, so that file permissions do not
    // stop the other user and the agent itself has to turn the client away.
    ASSERT_EQ(::chmod(agent.socket().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(agent.socket().parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(agent.dir().path().c_str(), 0755), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        try {
            AgentClient client(agent.socket());
            // The exit code carries the result to the parent: 0 for no answer, 1 for an answer, 2
            // if the user could not be changed, 3 for an exception. _exit skips exit handlers and
            // destructors, so the child does not tear down its copy of the fixture.
            client.send_message({agent_message::request_identities});
            ::_exit(client.answer(std::chrono::seconds(5)) ? 1 : 0);
        } catch (...) {
            ::_exit(3);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // connected, and closed without an answer
}

TEST(AgentSocketSetUp, ASocketFolderThatIsAFileIsToldAndNothingServes)
{
    testing::TempDir dir;
    // A plain file stands where the socket's folder would have to be.
    testing::write_file(dir / "taken", "a file");
    runtime::Runtime runtime(1);
    auto warnings = std::make_shared<testing::LockedWarnings>();
    auto service = std::make_shared<AgentService>();
    service->runtime = &runtime;
    service->host = std::make_shared<testing::SshTestHost>(dir / "vault.kdbx");
    service->approvals = std::make_shared<SshApprovals>();
    // A plain pointer, so the warnings must outlive the listener. The join below sees to that.
    service->warnings = warnings.get();
    const auto ended = runtime.spawn(ssh_listener(dir / "taken/ssh.sock", service)).join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(warnings->lines(), (std::vector<std::string>{"the SSH agent's socket: " + (dir / "taken").string() +
                                                          " is not a directory"}));
}

TEST_F(AgentSocket, StoppingTheListenerClosesItsConnections)
{
    AgentClient client(agent.socket());
    client.send_message({agent_message::request_identities});
    // Waiting for this answer makes sure the connection is being served before the listener is
    // stopped.
    ASSERT_TRUE(client.answer());
    agent.stop();
    EXPECT_TRUE(client.closed());
}

}  // namespace
}  // namespace tarnwick::ssh
