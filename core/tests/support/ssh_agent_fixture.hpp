#pragma once
// The SSH agent's listener on a socket of the test's own, with the test host behind it, for the
// suites that speak to it with OpenSSH's tools or a raw client.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "ssh/agent/agent_service.hpp"
#include "support/process.hpp"
#include "support/ssh_test_host.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::testing {

class LockedWarnings final : public system::Warnings {
public:
    void warn(std::string_view line) const override;
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> lines_;
};

class SshAgentFixture {
public:
    // Starts the listener at <dir>/agent/ssh.sock and waits until it accepts.
    explicit SshAgentFixture(std::chrono::milliseconds unlock_wait = std::chrono::seconds(30));
    ~SshAgentFixture();

    const TempDir& dir() const { return dir_; }
    SshTestHost& host() { return *host_; }
    const std::filesystem::path& socket() const { return socket_; }
    const LockedWarnings& warnings() const { return *warnings_; }
    runtime::Runtime& runtime() { return runtime_; }
    std::shared_ptr<const ssh::AgentService> service() const { return service_; }

    // SSH_AUTH_SOCK pointing at the agent.
    std::vector<std::string> environment() const;
    kdbxmill::testing::ProcessResult run(const std::vector<std::string>& argv, const std::string& input = {}) const;

    // Ends the listener (and every connection with it).
    void stop();

private:
    TempDir dir_;
    runtime::Runtime runtime_{2};
    std::shared_ptr<LockedWarnings> warnings_ = std::make_shared<LockedWarnings>();
    std::shared_ptr<SshTestHost> host_;
    std::shared_ptr<const ssh::AgentService> service_;
    std::filesystem::path socket_;
    std::optional<runtime::JoinHandle<void>> listener_;
};

// A raw client of the agent's socket.
class AgentClient {
public:
    explicit AgentClient(const std::filesystem::path& socket);
    ~AgentClient();
    AgentClient(const AgentClient&) = delete;
    AgentClient& operator=(const AgentClient&) = delete;

    void send_bytes(const std::vector<std::uint8_t>& bytes);
    // One message with its length in front.
    void send_message(const std::vector<std::uint8_t>& body);
    // The next answer's body; none when the agent closed the connection (waits up to `timeout`).
    std::optional<std::vector<std::uint8_t>> answer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the agent closed the connection within the time.
    bool closed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void close_writing();

private:
    bool read_exact(std::uint8_t* out, std::size_t n, std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
};

}  // namespace tarnwick::testing
