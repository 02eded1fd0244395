/*
 * Runs the agent's listener on a runtime and socket of the fixture's own, and gives tests a raw
 * client for that socket. The constructor fills in the service, spawns the listener with it and
 * returns once the socket's path exists; stop aborts the listener and joins it. The client puts a
 * four-byte length, highest byte first, before each message and reads answers in the same form.
 */
#include "support/ssh_agent_fixture.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace tarnwick::testing {

void LockedWarnings::warn(std::string_view line) const
{
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

std::vector<std::string> LockedWarnings::lines() const
{
    // The copy is made under the lock, so the caller can go through it while further warnings
    // arrive.
    const std::lock_guard lock(mutex_);
    return lines_;
}

SshAgentFixture::SshAgentFixture(std::chrono::milliseconds unlock_wait)
    : host_(std::make_shared<SshTestHost>(dir_ / "vault.kdbx")), socket_(dir_ / "agent/ssh.sock")
{
    auto service = std::make_shared<ssh::AgentService>();
    service->runtime = &runtime_;
    service->host = host_;
    service->approvals = std::make_shared<ssh::SshApprovals>();
    // Only the plain pointer is handed over; the fixture's own shared pointer keeps the sink
    // alive.
    service->warnings = warnings_.get();
    service->unlock_wait = unlock_wait;
    service_ = service;
    listener_ = runtime_.spawn(ssh::ssh_listener(socket_, service_));
    // Up to 500 rounds of 10 ms, so about 5 seconds, before the constructor gives up.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(socket_))
        throw std::runtime_error("the agent's socket did not appear");
}

SshAgentFixture::~SshAgentFixture() { stop(); }

void SshAgentFixture::stop()
{
    // An emptied handle marks a stopped listener, so a test may call stop itself and the
    // destructor's call then does nothing.
    if (!listener_)
        return;
    listener_->abort();
    (void)listener_->join();
    listener_.reset();
}

std::vector<std::string> SshAgentFixture::environment() const { return {"SSH_AUTH_SOCK=" + socket_.string()}; }

kdbxmill::testing::ProcessResult SshAgentFixture::run(const std::vector<std::string>& argv,
                                                      const std::string& input) const
{
    return kdbxmill::testing::run_process(argv, input, environment());
}

AgentClient::AgentClient(const std::filesystem::path& socket)
{
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so the path stays
    // null-terminated.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the agent: " + std::string(std::strerror(errno)));
}

AgentClient::~AgentClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void AgentClient::send_bytes(const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A closed connection ends the sending without an error; the test notices it through
        // answer or closed.
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

void AgentClient::send_message(const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> frame;
    const auto n = static_cast<std::uint32_t>(body.size());
    // A body of 300 bytes gets the prefix 0, 0, 1, 44, as 1 * 256 + 44 = 300.
    frame = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n)};
    frame.insert(frame.end(), body.begin(), body.end());
    send_bytes(frame);
}

bool AgentClient::read_exact(std::uint8_t* out, std::size_t n, std::chrono::steady_clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < n) {
        // Worked out anew in each round, so an answer that trickles in cannot stretch the wait
        // past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t r = ::recv(fd_, out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> AgentClient::answer(std::chrono::milliseconds timeout)
{
    // One deadline covers both the length and the body. An answer of length 0 gives an empty
    // vector, not none.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t header[4];
    if (!read_exact(header, 4, deadline))
        return std::nullopt;
    const std::uint32_t n = std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
                            std::uint32_t(header[2]) << 8 | header[3];
    std::vector<std::uint8_t> body(n);
    if (!read_exact(body.data(), n, deadline))
        return std::nullopt;
    return body;
}

bool AgentClient::closed(std::chrono::milliseconds timeout)
{
    pollfd watched{fd_, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    std::uint8_t byte;
    // The poll also wakes for data, so only a read tells the two apart: no byte or an error means
    // closed. A byte that was waiting is consumed and gives false.
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Ends only the sending side, so answers can still be read.
void AgentClient::close_writing() { ::shutdown(fd_, SHUT_WR); }

}  // namespace tarnwick::testing
