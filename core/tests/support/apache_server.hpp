#pragma once
// A real WebDAV server for tests: Apache httpd with mod_dav and mod_dav_fs over HTTPS on a free
// loopback port (127.0.0.1 and ::1), Basic authentication against an htpasswd file made by
// htpasswd, and a certificate for localhost/127.0.0.1/::1 from a test authority. It runs from a
// configuration in a temporary directory of its own and is stopped by its process id.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificates.hpp"

namespace tarnwick::testing {

struct ApacheUser {
    std::string name;  // htpasswd refuses ":" in a name
    std::string password;
};

// One line of the server's access log.
struct ApacheRequest {
    std::string client_port;  // tells the connections apart
    int request_on_connection = 0;  // 0 for the first request of a connection
    bool tls_resumed = false;  // the connection's TLS session was resumed, not negotiated afresh
    std::string method;
    int status = 0;
    std::string path;  // as the server decoded it
};

class ApacheServer {
public:
    // Throws std::runtime_error (with the server's error log) when Apache does not come up.
    explicit ApacheServer(std::vector<ApacheUser> users = {{"tester", "secret"}});
    ~ApacheServer();
    ApacheServer(const ApacheServer&) = delete;
    ApacheServer& operator=(const ApacheServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "https://localhost:<port>/dav/": the WebDAV folder, which authenticated users may change.
    std::string folder_url() const;
    // The folder's address followed by `name` (percent-encoded by the caller).
    std::string url(std::string_view name) const { return folder_url() + std::string(name); }
    // The test authority's certificate, for a client to trust the server.
    const std::filesystem::path& ca_file() const { return certificates_->ca_file(); }

    // The folder on disk, and files in it written and read behind the server's back (owned by
    // the server's user, so that it can move and delete them).
    const std::filesystem::path& folder() const { return folder_; }
    void write_file(std::string_view name, std::string_view contents) const;
    std::optional<std::string> read_file(std::string_view name) const;

    // Every request answered so far, oldest first.
    std::vector<ApacheRequest> requests() const;
    // The same once at least `count` requests are logged, waiting up to 5 seconds for them:
    // Apache writes a request's line after its answer has gone out, so the client can be
    // ahead of the log by the last request.
    std::vector<ApacheRequest> requests(std::size_t count) const;
    // The connections those requests came on, and how many of them began with a full TLS
    // handshake.
    std::size_t connections() const;
    std::size_t full_handshakes() const;

    // The main server process.
    pid_t pid() const { return process_ ? process_->pid() : -1; }

private:
    bool try_start(std::uint16_t port);
    void write_config(std::uint16_t port) const;
    void give_to_server_user(const std::filesystem::path& path) const;

    TempDir dir_;
    std::unique_ptr<TestCertificates> certificates_;
    std::filesystem::path folder_;
    std::optional<std::pair<uid_t, gid_t>> server_user_;  // when started as root
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tarnwick::testing
