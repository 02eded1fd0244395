// The listener and its connections on a runtime of their own, against a vault opened from its
// file; the clients are plain blocking sockets, framing by hand.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "browser/frame.hpp"
#include "browser/listener.hpp"
#include "browser/protocol_json.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/runtime.hpp"
#include "support/browser_client.hpp"
#include "support/browser_host_fixture.hpp"
#include "support/recorded_warnings.hpp"

namespace tarnwick::browser {
namespace {

namespace fs = std::filesystem;
using testing::json;

// A client on a blocking socket; reads give up after ten seconds.
class RawClient {
public:
    // A failed connect is recorded and not reported, because start() uses this constructor to
    // probe for a socket that may not be there yet.
    explicit RawClient(const fs::path& socket)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket.c_str(), socket.native().size());
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Without a limit, a reply that fails to come would hang the test; with it recv fails and
        // frame() returns none.
        const timeval wait{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~RawClient() { ::close(fd_); }

    bool connected() const { return connected_; }
    // A stream socket may take fewer bytes than it is given, so the rest is offered again until
    // nothing is left. An error ends the sending quietly; the test learns of a closed connection
    // from frame().
    void send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a connection the listener has closed into an error;
            // the SIGPIPE it would raise otherwise ends the whole test process.
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void send_frame(std::string_view body)
    {
        const std::vector<std::uint8_t> frame = frame_of(body);
        send(std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
    }
    // Closes one direction: the listener reads the end of the stream, while its replies can still
    // be received here.
    void close_writing() { ::shutdown(fd_, SHUT_WR); }

    // The next frame's body; none once the application closed the connection (or in ten seconds).
    std::optional<std::string> frame()
    {
        // The buffer is tried before the socket, since one recv may bring several frames. What
        // follows the first frame stays in buffer_ for the next call; reading first would block
        // although a reply is already here.
        while (true) {
            if (auto taken = take_frame(buffer_); taken && *taken)
                return std::string((*taken)->begin(), (*taken)->end());
            std::uint8_t chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero is the other side's close, a negative value an error or the timeout; the caller
            // gets none for both.
            if (n <= 0)
                return std::nullopt;
            buffer_.insert(buffer_.end(), chunk, chunk + n);
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::vector<std::uint8_t> buffer_;
};

// A length without a body, for a frame that is announced but not sent.
std::string length_field_text(std::uint32_t length)
{
    return {static_cast<char>(length), static_cast<char>(length >> 8), static_cast<char>(length >> 16),
            static_cast<char>(length >> 24)};
}

// The reply to a body that is JSON but names no action. It needs no key exchange, so the tests
// also use it as a sign that a connection is being served.
constexpr std::string_view incorrect_action = R"({"action":"","error":"Incorrect action","errorCode":"12"})";

// Members are destroyed in reverse order, so the handle and the runtime go before the events, the
// service, the warnings and the vault that the listener's tasks work with. Keep runtime below
// them.
class Listener : public ::testing::Test {
protected:
    Listener()
    {
        service->runtime = &runtime;
        // The host is a member of the vault fixture, so the shared pointer only lends it: the
        // empty deleter keeps the last release from deleting it a second time.
        service->host = std::shared_ptr<BrowserHost>(&vault.host, [](BrowserHost*) {});
        service->warnings = &warnings;
    }
    ~Listener() override
    {
        // Empty when a test was skipped before it called start().
        if (listening)
            listening->abort();
    }

    // Starts the listener; true once its socket takes connections.
    bool start(const fs::path& at)
    {
        // The listener runs as a task, so its socket appears some time later. Up to 500 tries, 10
        // ms apart, give it about five seconds. A task that has finished gave up on the socket,
        // which ends the wait early with false. Each probe is a real connection that is closed
        // again at once.
        listening = runtime.spawn(run_browser_listener(at, service, events));
        for (int i = 0; i < 500; ++i) {
            if (RawClient(at).connected())
                return true;
            if (listening->is_finished())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool start() { return start(socket); }

    testing::BrowserVault vault;
    const fs::path socket = vault.dir / "run" / "tarnwick" / "browser.sock";
    testing::RecordedWarnings warnings;
    std::shared_ptr<BrowserService> service = std::make_shared<BrowserService>();
    runtime::BroadcastSender<vault::VaultEvent> events = runtime::broadcast<vault::VaultEvent>(16).first;
    runtime::Runtime runtime{2};
    std::optional<runtime::JoinHandle<void>> listening;
};

TEST_F(Listener, TheSocketIsTheUsersOwnAndAStaleOneIsReplaced)
{
    // Starts with a folder that others may read and a plain file where the socket goes. Both are
    // put right without a warning: the folder is narrowed to 0700 and the file gives way to a
    // socket of mode 0600.
    fs::create_directories(socket.parent_path());
    ::chmod(socket.parent_path().c_str(), 0755);
    testing::write_file(socket, "left by a crashed run");
    ASSERT_TRUE(start());
    EXPECT_EQ(testing::mode_of(socket.parent_path()), 0700u);
    EXPECT_EQ(testing::mode_of(socket), 0600u);
    EXPECT_TRUE(warnings.lines.empty());
}

TEST_F(Listener, AFolderThatIsALinkOrAnotherUsersIsRefused)
{
    // The link's target would pass by itself, being the user's own and 0700, so the link is the
    // one reason left to refuse.
    const fs::path real = vault.dir / "real";
    fs::create_directory(real);
    ::chmod(real.c_str(), 0700);
    fs::create_directory_symlink(real, vault.dir / "link");
    EXPECT_FALSE(start(vault.dir / "link" / "browser.sock"));
    // Joined before the warnings are read, so that the task has finished writing them.
    ASSERT_TRUE(listening->join());
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0], "the browser's socket: " + (vault.dir / "link").string() + " is not a directory");
    if (::getuid() != 0)
        GTEST_SKIP() << "giving the folder to another user needs root";
    // The same folder, reached directly this time, with its owner as the one thing changed.
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(start(real / "browser.sock"));
    ASSERT_TRUE(listening->join());
    ASSERT_EQ(warnings.lines.size(), 2u);
    EXPECT_EQ(warnings.lines[1], "the browser's socket: " + real.string() + " belongs to another user");
}

TEST_F(Listener, FramesAreAnsweredInOrderWhetherTheyComeTogetherOrInPieces)
{
    ASSERT_TRUE(start());
    RawClient client(socket);
    const std::vector<std::uint8_t> one = frame_of("{}");
    const std::vector<std::uint8_t> two = frame_of(R"({"action":"get-logins","requestID":"2"})");
    std::string both(one.begin(), one.end());
    both.append(two.begin(), two.end());
    // Both frames go out in one write, so the listener must find the second in what it has already
    // read and answer it without waiting for more bytes.
    client.send(both);
    EXPECT_EQ(client.frame(), incorrect_action);
    EXPECT_EQ(client.frame(),
              R"({"action":"get-logins","error":"Client public key not received","errorCode":"3","requestID":"2"})");
    // The same bytes one at a time: lengths and bodies are now cut at every possible place.
    for (const char c : both)
        client.send(std::string_view(&c, 1));
    EXPECT_EQ(client.frame(), incorrect_action);
    EXPECT_TRUE(client.frame());
}

TEST_F(Listener, TheLongestFrameIsTakenAndALongerOneEndsTheConnectionBeforeItsBody)
{
    ASSERT_TRUE(start());
    RawClient longest(socket);
    // Two quotes and max_frame_body - 2 letters make a JSON string of exactly the longest body. It
    // is a valid message without an action, so a reply shows that it was read whole.
    longest.send_frame("\"" + std::string(max_frame_body - 2, 'x') + "\"");
    EXPECT_EQ(longest.frame(), incorrect_action);
    RawClient longer(socket);
    // Four bytes are all that is sent, so the connection must end on the length alone; a listener
    // waiting for the body would leave the client to its timeout.
    longer.send(length_field_text(max_frame_body + 1));
    EXPECT_EQ(longer.frame(), std::nullopt);
}

TEST_F(Listener, WhatIsNoJsonEndsTheConnectionWithoutAReply)
{
    ASSERT_TRUE(start());
    // Plain text, an empty body and arrays nested 129 deep. The empty one is a valid frame, so it
    // is the JSON reader and not the framing that refuses it. Every body needs a new client
    // because the one before it was disconnected.
    for (const std::string& body : {std::string("hello"), std::string(), std::string(129, '[') + std::string(129, ']')}) {
        RawClient client(socket);
        client.send_frame(body);
        EXPECT_EQ(client.frame(), std::nullopt) << body;
    }
    RawClient deep(socket);
    // One level less is accepted, which puts the limit at 128 levels.
    deep.send_frame(std::string(128, '[') + std::string(128, ']'));
    EXPECT_EQ(deep.frame(), incorrect_action);
}

TEST_F(Listener, LocksAndUnlocksArePushedToTheClientsConnectedBefore)
{
    ASSERT_TRUE(start());
    RawClient before(socket);
    before.send_frame("{}");
    ASSERT_TRUE(before.frame());  // the connection is served, and subscribed
    (void)events.send(vault::VaultEvent::Locked);
    EXPECT_EQ(before.frame(), R"({"action":"database-locked"})");
    // Connected after the lock was sent, so it must not be told of it; the later unlock reaches
    // both clients.
    RawClient after(socket);
    after.send_frame("{}");
    EXPECT_EQ(after.frame(), incorrect_action);  // no push of the lock before it
    (void)events.send(vault::VaultEvent::Unlocked);
    EXPECT_EQ(before.frame(), R"({"action":"database-unlocked"})");
    EXPECT_EQ(after.frame(), R"({"action":"database-unlocked"})");
}

TEST_F(Listener, ALockDuringAPairingQuestionIsPushedAfterTheReply)
{
    ASSERT_TRUE(start());
    RawClient raw(socket);
    testing::BrowserTestClient client;
    const std::string nonce = testing::BrowserTestClient::new_nonce();
    // The keys must be exchanged first: associate is built by the test client from the keys it
    // accepted here.
    raw.send_frame(std::string(write_json(client.key_exchange_request(nonce)).view()));
    ASSERT_TRUE(client.accept_keys(json(*raw.frame()), nonce));
    // Runs while the pairing question is open, so the lock is announced before the associate
    // request has its reply. The push has to wait: a client expecting its reply next would
    // otherwise read the lock in its place.
    vault.host.during_question = [&] {
        vault.host.lock_vault();
        (void)events.send(vault::VaultEvent::Locked);
    };
    Json message(Json::value_t::object);
    message["key"] = json_text(client.public_key());
    raw.send_frame(std::string(write_json(client.request("associate", message, nonce)).view()));
    EXPECT_EQ(raw.frame(), R"({"action":"associate","error":"Action cancelled or denied","errorCode":"6"})");
    EXPECT_EQ(raw.frame(), R"({"action":"database-locked"})");
}

TEST_F(Listener, AClientLeavingDuringAQuestionCancelsItAndStillGetsTheReply)
{
    ASSERT_TRUE(start());
    RawClient raw(socket);
    testing::BrowserTestClient client;
    const std::string nonce = testing::BrowserTestClient::new_nonce();
    raw.send_frame(std::string(write_json(client.key_exchange_request(nonce)).view()));
    ASSERT_TRUE(client.accept_keys(json(*raw.frame()), nonce));
    bool saw_cancel = false;
    // An answer is ready, so the cancelled reply below comes from the client leaving and not from
    // a lack of answers.
    vault.host.pairing_answers = {"never taken"};
    vault.host.during_question = [&] {
        // The question waits as the application's does, until its requester goes away.
        raw.close_writing();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Bounded, so that a cancel that does not arrive shows as a failed expectation and not as
        // a hang.
        while (!saw_cancel && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            saw_cancel = vault.host.cancelled_seen();
        }
    };
    Json message(Json::value_t::object);
    message["key"] = json_text(client.public_key());
    raw.send_frame(std::string(write_json(client.request("associate", message, nonce)).view()));
    EXPECT_EQ(raw.frame(), R"({"action":"associate","error":"Action cancelled or denied","errorCode":"6"})");
    // Once the reply is out, the connection ends from the listener's side too.
    EXPECT_EQ(raw.frame(), std::nullopt);
    EXPECT_TRUE(saw_cancel);
}

TEST_F(Listener, AClientOfAnotherUserIsClosedAtOnce)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "a client of another user needs root";
    ASSERT_TRUE(start());
    // Opened up after the listener's checks, so that the other user reaches the socket at all.
    for (const fs::path& folder : {vault.dir.path(), socket.parent_path().parent_path(), socket.parent_path()})
        ::chmod(folder.c_str(), 0755);
    ::chmod(socket.c_str(), 0666);
    // A user id belongs to the whole process, so a child changes it and the test keeps its own.
    // The child reports by exit code: 2 for no change of user, 3 for no connection, 4 for a reply,
    // 0 for none. It leaves by _exit so that the copied fixture and test runner are not torn down
    // in it.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        RawClient stranger(socket);
        if (!stranger.connected())
            ::_exit(3);
        stranger.send_frame("{}");
        ::_exit(stranger.frame() ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Turning the stranger away must not stop the listener for its own user.
    RawClient own(socket);
    own.send_frame("{}");
    EXPECT_EQ(own.frame(), incorrect_action);
}

}  // namespace
}  // namespace tarnwick::browser
