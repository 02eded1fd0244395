#pragma once
// A real OpenSSH server for the agent's suites: sshd on a free port of 127.0.0.1 with a
// configuration, an Ed25519 host key and authorized keys of its own in a temporary folder, public
// keys only, agent forwarding allowed, stopped by its process id.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::testing {

class SshdServer {
public:
    // Lets in the keys of these public-key lines; throws std::runtime_error (with its log) when
    // sshd does not come up.
    explicit SshdServer(const std::vector<std::string>& authorized_keys);
    ~SshdServer();

    std::uint16_t port() const { return port_; }
    // "[127.0.0.1]:<port> ssh-ed25519 AAAA...", as a known_hosts file names the server.
    std::string known_hosts_line() const;
    // "ssh-ed25519 AAAA..." of the host key.
    const std::string& host_key_line() const { return host_key_line_; }
    // ssh's arguments for the server, with the known_hosts file given: -p, the options, root@127.0.0.1.
    std::vector<std::string> ssh_arguments(const std::filesystem::path& known_hosts) const;
    std::string log() const;

private:
    bool try_start(std::uint16_t port);

    TempDir dir_;
    std::uint16_t port_ = 0;
    std::string host_key_line_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tarnwick::testing
