// The relay in this process, between two pipes and a socket served by the test.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "browser/frame.hpp"
#include "browser/relay.hpp"
#include "browser/socket_folder.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::browser {
namespace {

namespace fs = std::filesystem;

// Returns at the end of the stream or at an error, so the other end must be closed or shut down
// for it to finish.
std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// A write may take only part of the text, so the rest is sent in further rounds. A failed
// assertion leaves only this helper, not the test that called it.
void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        ASSERT_GT(n, 0);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

class Relay : public ::testing::Test {
protected:
    // The mode is set explicitly because that of a new directory depends on the umask, and the
    // relay refuses a folder open to others.
    Relay()
    {
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
    }
    ~Relay() override
    {
        if (listener >= 0)
            ::close(listener);
    }

    void listen()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts as zeros, so the copied path is terminated without copying a
        // terminator. The path has to be shorter than sun_path.
        std::memcpy(address.sun_path, socket.c_str(), socket.native().size());
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
    }

    // The relay between the pipes, with `serve` on the accepted connection meanwhile; what reached
    // the browser's side, and the relay's status.
    std::pair<int, std::string> relay(std::string_view from_browser, const std::function<void(int)>& serve,
                                      bool close_input = true)
    {
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        // Accepting blocks until the relay connects, so it needs a thread of its own beside
        // run_relay.
        std::thread server([&] {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            serve(connection);
            ::close(connection);
        });
        // Nobody reads this pipe yet, so the whole input must fit into its buffer or the write
        // would block for good.
        write_all(in[1], from_browser);
        if (close_input)
            ::close(in[1]);
        // Collects the output while the relay runs, so that a full pipe cannot stall it. It ends
        // only when out[1] is closed, which therefore comes before received.get().
        auto received = std::async(std::launch::async, [&] { return read_all(out[0]); });
        const int status = run_relay(socket, in[0], out[1]);
        ::close(out[1]);
        server.join();
        if (!close_input)
            ::close(in[1]);
        std::string to_browser = received.get();
        ::close(out[0]);
        // The relay's writer thread may still be reading in[0] (it ends at the input's end): the
        // descriptor is left open for it.
        return {status, std::move(to_browser)};
    }

    // Declared before the paths, which are initialised from it.
    testing::TempDir dir;
    const fs::path folder = dir / "tarnwick";
    const fs::path socket = folder / "browser.sock";
    int listener = -1;
};

TEST_F(Relay, BytesPassUnchangedBothWaysUntilTheApplicationCloses)
{
    listen();
    const std::vector<std::uint8_t> long_frame = frame_of("\"" + std::string(20'000, 'x') + "\"");
    std::string browser_bytes(long_frame.begin(), long_frame.end());
    const std::vector<std::uint8_t> second = frame_of("{}");
    browser_bytes.append(second.begin(), second.end());
    std::string from_browser_seen;
    const auto [status, to_browser] = relay(browser_bytes, [&](int connection) {
        // Returning from this read proves that the end of the input was passed on. The reply sent
        // afterwards must still arrive, so only one direction may have been closed.
        from_browser_seen = read_all(connection);  // until the relay half-closes at the input's end
        write_all(connection, "reply after the end of the input");
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(from_browser_seen, browser_bytes);
    EXPECT_EQ(to_browser, "reply after the end of the input");
}

TEST_F(Relay, TheApplicationClosingEndsTheRelayWithStatus0WhileTheInputStaysOpen)
{
    listen();
    // The input is closed only after run_relay has returned, so the relay cannot have ended
    // because of it.
    const auto [status, to_browser] =
        relay("", [](int connection) { write_all(connection, "bye"); }, /*close_input=*/false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(to_browser, "bye");
}

TEST_F(Relay, ABrowserGoneFromTheOutputEndsTheRelayWithStatus1)
{
    listen();
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ::close(out[0]);
    // The application's side works normally here. Its bytes reach a pipe without a reader, and the
    // failed write is what gives status 1.
    std::thread server([&] {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        write_all(connection, "nobody reads this");
        ::close(connection);
    });
    EXPECT_EQ(run_relay(socket, in[0], out[1]), 1);
    server.join();
    ::close(out[1]);
    ::close(in[1]);  // the writer thread ends; in[0] stays open for it
}

TEST_F(Relay, WithoutAnApplicationTheStatusIs1)
{
    // The socket is missing first, then its folder too. Neither case gets as far as using the
    // descriptors, so -1 will do.
    EXPECT_EQ(run_relay(socket, -1, -1), 1);
    fs::remove_all(folder);
    EXPECT_EQ(run_relay(socket, -1, -1), 1);
}

TEST_F(Relay, AFolderThatIsNotTheUsersOwnIsRefusedBeforeConnecting)
{
    // With a listener ready, a connection would succeed, so the refusals below come from the
    // folder check.
    listen();
    ::chmod(folder.c_str(), 0750);
    EXPECT_EQ(run_relay(socket, -1, -1), 1);
    EXPECT_FALSE(check_socket_folder(socket));
    ::chmod(folder.c_str(), 0700);
    EXPECT_TRUE(check_socket_folder(socket));
    const fs::path link = dir / "linked";
    // The target of the link is the folder that was just accepted. It is refused all the same, so
    // the link itself is examined and not followed.
    fs::create_directory_symlink(folder, link);
    EXPECT_EQ(run_relay(link / "browser.sock", -1, -1), 1);
    EXPECT_EQ(check_socket_folder(link / "browser.sock").error().message(),
              (link.string() + " is not a directory"));
    // Nobody was let through to the listener.
    ::fcntl(listener, F_SETFL, O_NONBLOCK);
    // With the listener set not to block, accept fails at once when no connection is waiting.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace tarnwick::browser
