#pragma once
// A second real WebDAV server for tests: nginx's WebDAV module over HTTPS on a free loopback port
// (127.0.0.1), Basic authentication against an htpasswd file, the same kind of test authority as
// the Apache fixture. Unlike Apache it ignores If-Match on MOVE and gives strong ETags made of
// the modification second and the size. It runs as one process from a prefix and configuration
// in a temporary directory of its own and is stopped by its process id.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/apache_server.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificates.hpp"

namespace tarnwick::testing {

class NginxServer {
public:
    // Throws std::runtime_error (with the server's error log) when nginx does not come up.
    explicit NginxServer(const ApacheUser& user = {"tester", "secret"});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "https://localhost:<port>/dav/".
    std::string folder_url() const;
    std::string url(std::string_view name) const { return folder_url() + std::string(name); }
    const std::filesystem::path& ca_file() const { return certificates_->ca_file(); }
    // The folder on disk.
    const std::filesystem::path& folder() const { return folder_; }
    std::optional<std::string> read_file(std::string_view name) const;
    // Every request so far, one line each: time, method, path, status, the ETag sent and the
    // If-Match, Overwrite and Destination received.
    std::string access_log() const;

    pid_t pid() const { return process_ ? process_->pid() : -1; }

private:
    bool try_start(std::uint16_t port);
    void write_config(std::uint16_t port) const;

    TempDir dir_;
    std::unique_ptr<TestCertificates> certificates_;
    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Whether nginx is installed (CI installs it; a machine without it skips these tests).
bool has_nginx();

}  // namespace tarnwick::testing
