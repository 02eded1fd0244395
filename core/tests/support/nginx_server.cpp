/*
 * Runs nginx from a temporary directory and gives tests its URL, its folder and its log. The
 * constructor lays out the folders and the password file, then tries ports until one start
 * succeeds; each try writes a fresh configuration and launches a child process. Configuration,
 * logs, certificates and served files all lie under that one directory, so servers of different
 * tests don't share state.
 */
#include "support/nginx_server.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/loopback.hpp"
#include "support/process.hpp"

namespace tarnwick::testing {

namespace {

namespace fs = std::filesystem;

std::string nginx_program()
{
    // The bare name is tried first; /usr/sbin is often not on an ordinary user's PATH, hence the
    // full path after it.
    for (const char* name : {"nginx", "/usr/sbin/nginx"})
        if (const auto found = kdbxmill::testing::find_program(name))
            return *found;
    throw std::runtime_error("nginx is not installed");
}

}  // namespace

bool has_nginx()
{
    for (const char* name : {"nginx", "/usr/sbin/nginx"})
        if (kdbxmill::testing::find_program(name))
            return true;
    return false;
}

// dir_ is declared before certificates_ and folder_, so it is constructed by the time their
// initialisers use its path.
NginxServer::NginxServer(const ApacheUser& user)
    : certificates_(std::make_unique<TestCertificates>(dir_.path())), folder_(dir_ / "htdocs" / "dav")
{
    fs::create_directories(folder_);
    fs::create_directories(dir_ / "logs");
    fs::create_directories(dir_ / "temp");
    // MD5 (apr1) hashes: the one htpasswd kind every nginx build reads.
    const auto made = kdbxmill::testing::run_process(
        {"htpasswd", "-i", "-m", "-c", (dir_ / "htpasswd").string(), user.name}, user.password);
    // With -i htpasswd reads the password from its standard input, which keeps it out of the
    // argument list.
    if (made.exit_code != 0)
        throw std::runtime_error("htpasswd failed for " + user.name + ": " + made.err);
    // A port is known to be free only at the moment of asking, and another process may take it
    // before nginx binds it, so each attempt asks for a new one.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (try_start(free_loopback_port()))
            return;
    throw std::runtime_error("nginx did not start: " + read_text(dir_ / "logs" / "error.log") +
                             read_text(dir_ / "logs" / "startup.log"));
}

NginxServer::~NginxServer()
{
    // The child is stopped while dir_ still exists, since nginx keeps its logs and temporary files
    // there.
    if (process_)
        process_->stop();
}

bool NginxServer::try_start(std::uint16_t port)
{
    write_config(port);
    // -e: the error log before the configuration is read (the default one may not be writable).
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{nginx_program(), "-p", dir_.path().string(), "-c", (dir_ / "nginx.conf").string(),
                                 "-e", (dir_ / "logs" / "error.log").string()},
        dir_ / "logs" / "startup.log");
    // The callback ends the wait as soon as nginx exits, for instance over a port already taken,
    // instead of using up the whole timeout. port_ is set only on success.
    if (wait_until_listening(port, [&] { return process_->running(); })) {
        port_ = port;
        return true;
    }
    process_->stop();
    return false;
}

void NginxServer::write_config(std::uint16_t port) const
{
    const fs::path dir = dir_.path();
    const std::string temp = (dir / "temp").string();
    std::ostringstream conf;
    // One process in the foreground: the pid the test holds is the server.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << (dir / "nginx.pid").string() << ";\n"
         << "error_log " << (dir / "logs" / "error.log").string() << " warn;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n"
         << "  log_format dav '$msec $request_method $uri $status etag=$sent_http_etag if-match=$http_if_match "
            "overwrite=$http_overwrite to=$http_destination';\n"
         << "  access_log " << (dir / "logs" / "access.log").string() << " dav;\n";
    // Without these lines nginx would use the temporary folders compiled into it, which the user
    // running the tests may not be able to write.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << "  " << kind << "_temp_path " << temp << "/" << kind << ";\n";
    // The high request limit keeps nginx from closing a long test's connection, and a body size of
    // 0 turns the upload limit off. The location's path is appended to the root, so /dav/a.kdbx is
    // the file htdocs/dav/a.kdbx, inside folder_.
    conf << "  keepalive_requests 100000;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port << " ssl;\n"
         << "    listen [::1]:" << port << " ssl;\n"
         << "    server_name localhost;\n"
         << "    ssl_certificate " << certificates_->certificate_file().string() << ";\n"
         << "    ssl_certificate_key " << certificates_->key_file().string() << ";\n"
         << "    root " << (dir / "htdocs").string() << ";\n"
         << "    client_max_body_size 0;\n"
         << "    location /dav/ {\n"
         << "      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
         << "      auth_basic \"Tarnwick test\";\n"
         << "      auth_basic_user_file " << (dir / "htpasswd").string() << ";\n"
         << "    }\n"
         << "  }\n"
         << "}\n";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // nginx is started on it.
    std::ofstream(dir / "nginx.conf") << conf.str();
}

std::string NginxServer::folder_url() const
{
    return "https://localhost:" + std::to_string(port_) + "/dav/";
}

std::string NginxServer::access_log() const
{
    return read_text(dir_ / "logs" / "access.log");
}

std::optional<std::string> NginxServer::read_file(std::string_view name) const
{
    const fs::path path = folder_ / name;
    if (!fs::exists(path))
        return std::nullopt;
    return read_text(path);
}

}  // namespace tarnwick::testing
