/*
 * Starts a private sshd for one test and gives out what an ssh client needs to reach it. The
 * constructor lays down the host key and the authorized keys, then has try_start write a
 * configuration and launch sshd on a fresh port until one attempt listens. The port is kept only
 * after that success, so known_hosts_line and ssh_arguments always describe a server that came up.
 * The temporary folder holds the keys, configuration and log, and outlives the process.
 */
#include "support/sshd_server.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <stdexcept>

#include "support/loopback.hpp"
#include "support/openssh_tools.hpp"

namespace tarnwick::testing {

namespace {

// StrictModes is off because sshd would otherwise refuse authorized_keys when a folder above it is
// writable by others, as a shared temporary folder can be.
std::string config_text(const std::filesystem::path& dir, std::uint16_t port)
{
    return fmt::format(
        "Port {1}\n"
        "ListenAddress 127.0.0.1\n"
        "HostKey {0}/host_ed25519\n"
        "PidFile {0}/sshd.pid\n"
        "AuthorizedKeysFile {0}/authorized_keys\n"
        "StrictModes no\n"
        "UsePAM no\n"
        "PasswordAuthentication no\n"
        "KbdInteractiveAuthentication no\n"
        "PubkeyAuthentication yes\n"
        "PermitRootLogin prohibit-password\n"
        "AllowAgentForwarding yes\n"
        "LogLevel DEBUG1\n",
        dir.string(), port);
}

}  // namespace

SshdServer::SshdServer(const std::vector<std::string>& authorized_keys)
{
    // sshd's privilege separation needs its empty folder, which the system service would make.
    std::filesystem::create_directories("/run/sshd");
    ::chmod("/run/sshd", 0755);
    make_ssh_key(dir_ / "host_ed25519", "ed25519", "", "test host");
    host_key_line_ = keygen_public_line(dir_ / "host_ed25519");
    std::string lines;
    for (const std::string& key : authorized_keys)
        lines += key + "\n";
    write_file(dir_ / "authorized_keys", lines, 0600);
    // A port found free can be taken by another process before sshd binds it, so each attempt asks
    // for a new one.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (try_start(free_loopback_port()))
            return;
    throw std::runtime_error("sshd did not start: " + log());
}

bool SshdServer::try_start(std::uint16_t port)
{
    write_file(dir_ / "sshd_config", config_text(dir_.path(), port));
    // -D keeps sshd in the foreground, so the child held here is the server itself and stopping it
    // ends the listener; -e sends its messages to standard error instead of the system log.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f", (dir_ / "sshd_config").string()}, dir_ / "sshd.log");
    if (wait_until_listening(port, [&] { return process_->running(); })) {
        port_ = port;
        return true;
    }
    process_->stop();
    return false;
}

SshdServer::~SshdServer()
{
    if (process_)
        process_->stop();
}

std::string SshdServer::known_hosts_line() const
{
    return fmt::format("[127.0.0.1]:{} {}", port_, host_key_line_);
}

std::vector<std::string> SshdServer::ssh_arguments(const std::filesystem::path& known_hosts) const
{
    // The empty configuration and identity files keep the user's own settings and keys out of the
    // test, and BatchMode makes ssh fail rather than wait at a prompt.
    return {"-F", "/dev/null", "-p", std::to_string(port_), "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes",
            "-o", "UserKnownHostsFile=" + known_hosts.string(), "-o", "PreferredAuthentications=publickey",
            "-o", "IdentityFile=/dev/null", "root@127.0.0.1"};
}

std::string SshdServer::log() const { return read_text(dir_ / "sshd.log"); }

}  // namespace tarnwick::testing
