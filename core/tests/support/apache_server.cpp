/*
 * Runs an Apache process for the length of a test and reads back what it served. The constructor
 * lays out a temporary directory, makes the user file, then writes a configuration and starts
 * Apache, with a new port on each try. Tests reach the folder over HTTPS or directly on disk, and
 * the counts of connections and handshakes are worked out from the access log. The log's format
 * and its parser therefore have to change together. When started as root, what the server's
 * children must change is handed to an unprivileged user.
 */
#include "support/apache_server.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/loopback.hpp"
#include "support/process.hpp"

namespace tarnwick::testing {

namespace {

namespace fs = std::filesystem;

// Names without prefix or suffix: write_config turns "dav" into dav_module, loaded from
// mod_dav.so.
constexpr std::array<std::string_view, 10> modules = {
    "mpm_event", "authn_core", "authn_file", "authz_core", "authz_user",
    "auth_basic", "dav", "dav_fs", "ssl", "socache_shmcb",
};

fs::path modules_dir()
{
    for (const char* dir : {"/usr/lib/apache2/modules", "/usr/lib64/httpd/modules", "/usr/lib/httpd/modules"})
        if (fs::exists(fs::path(dir) / "mod_dav_fs.so"))
            return dir;
    throw std::runtime_error("no Apache modules directory with mod_dav_fs.so");
}

std::string apache_program()
{
    // Plain names are tried as well as full paths, since an ordinary user's PATH often leaves out
    // /usr/sbin.
    for (const char* name : {"apache2", "/usr/sbin/apache2", "httpd", "/usr/sbin/httpd"})
        if (const auto found = kdbxmill::testing::find_program(name))
            return *found;
    throw std::runtime_error("neither apache2 nor httpd is installed");
}

// Apache refuses to serve as root; its children then run as this user.
std::optional<std::pair<uid_t, gid_t>> unprivileged_user()
{
    // Without root there is no user to switch to: the empty result also leaves out the User and
    // Group lines and turns give_to_server_user into a no-op.
    if (::geteuid() != 0)
        return std::nullopt;
    for (const char* name : {"www-data", "apache", "nobody"})
        if (const passwd* user = ::getpwnam(name))
            return std::pair{user->pw_uid, user->pw_gid};
    throw std::runtime_error("no unprivileged user for Apache's children");
}

void add_users(const fs::path& file, const std::vector<ApacheUser>& users)
{
    bool first = true;
    for (const auto& user : users) {
        // -i takes the password from standard input, which keeps it out of the argument list; -B
        // with -C 4 is bcrypt at its lowest cost, to keep the tests quick.
        std::vector<std::string> argv{"htpasswd", "-i", "-B", "-C", "4"};
        // -c creates the file anew and would drop the users already in it, so it goes with the
        // first user alone.
        if (first)
            argv.push_back("-c");
        argv.push_back(file.string());
        argv.push_back(user.name);
        const auto result = kdbxmill::testing::run_process(argv, user.password);
        if (result.exit_code != 0)
            throw std::runtime_error("htpasswd failed for " + user.name + ": " + result.err);
        first = false;
    }
    ::chmod(file.c_str(), 0644);
}

// Reads the fields in the order of write_config's LogFormat. "50432 0 Resumed GET 200 /dav/a b"
// gives port 50432, request 0 of its connection, a resumed session, GET, 200 and the path "/dav/a
// b".
ApacheRequest parse_log_line(const std::string& line)
{
    std::istringstream in(line);
    ApacheRequest request;
    std::string resumed;
    in >> request.client_port >> request.request_on_connection >> resumed >> request.method >> request.status;
    request.tls_resumed = resumed == "Resumed";
    // The path comes last and takes the rest of the line, because a decoded path can hold spaces.
    std::getline(in >> std::ws, request.path);
    return request;
}

}  // namespace

ApacheServer::ApacheServer(std::vector<ApacheUser> users)
    : certificates_(std::make_unique<TestCertificates>(dir_.path())),
      folder_(dir_ / "htdocs" / "dav"),
      server_user_(unprivileged_user())
{
    // The children cross the test's private directory to reach the folder and the user file.
    ::chmod(dir_.path().c_str(), 0711);
    fs::create_directories(folder_);
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "logs");
    // The children create and change files in the folder, and keep the DAV lock database in run.
    give_to_server_user(folder_);
    give_to_server_user(dir_ / "run");
    ::chmod((dir_ / "htdocs").c_str(), 0755);
    add_users(dir_ / "htpasswd", users);
    // Another process can take a free port before Apache binds it, so a failed start is tried
    // again, up to five times in all.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (try_start(free_loopback_port()))
            return;
    throw std::runtime_error("Apache did not start: " + read_text(dir_ / "logs" / "error.log") +
                             read_text(dir_ / "logs" / "startup.log"));
}

ApacheServer::~ApacheServer()
{
    // This runs before the members are destroyed, so the temporary directory is still there while
    // Apache shuts down.
    if (process_)
        process_->stop();
}

bool ApacheServer::try_start(std::uint16_t port)
{
    write_config(port);
    // -DFOREGROUND keeps Apache from detaching, so the child started here stays the main server
    // process that pid() reports and stop() ends.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{apache_program(), "-f", (dir_ / "httpd.conf").string(), "-DFOREGROUND"},
        dir_ / "logs" / "startup.log");
    // The callback lets the wait take account of an Apache that has already exited. port_ is set
    // only on success.
    if (wait_until_listening(port, [&] { return process_->running(); })) {
        port_ = port;
        return true;
    }
    process_->stop();
    return false;
}

void ApacheServer::write_config(std::uint16_t port) const
{
    const fs::path dir = dir_.path();
    std::ostringstream conf;
    conf << "ServerRoot \"" << dir.string() << "\"\n"
         << "PidFile \"" << (dir / "run" / "httpd.pid").string() << "\"\n"
         << "DefaultRuntimeDir \"" << (dir / "run").string() << "\"\n"
         << "Mutex file:" << (dir / "run").string() << " default\n";
    for (const auto name : modules)
        conf << "LoadModule " << name << "_module \"" << (modules_dir() / ("mod_" + std::string(name) + ".so")).string()
             << "\"\n";
    // The # marks a numeric id, so the ids from getpwnam are used as they are.
    if (server_user_)
        conf << "User #" << server_user_->first << "\nGroup #" << server_user_->second << "\n";
    // Both loopback addresses are served because localhost can resolve to either.
    // MaxKeepAliveRequests 0 sets no limit on requests per connection, so the server does not
    // split a client's connection by count and distort connections(). The 32 workers are 2
    // processes of 16 threads.
    conf << "Listen 127.0.0.1:" << port << "\nListen [::1]:" << port << "\n"
         << "ServerName localhost\n"
         << "StartServers 1\nServerLimit 2\nThreadsPerChild 16\nMaxRequestWorkers 32\n"
         << "KeepAlive On\nMaxKeepAliveRequests 0\nKeepAliveTimeout 30\nTimeout 60\n"
         << "ErrorLog \"" << (dir / "logs" / "error.log").string() << "\"\nLogLevel warn\n"
         << "LogFormat \"%{remote}p %k %{SSL_SESSION_RESUMED}x %m %>s %U\" requests\n"
         << "CustomLog \"" << (dir / "logs" / "access.log").string() << "\" requests\n"
         << "SSLEngine on\nSSLSessionCache \"shmcb:" << (dir / "run" / "ssl_cache").string() << "(512000)\"\n"
         << "SSLCertificateFile \"" << certificates_->certificate_file().string() << "\"\n"
         << "SSLCertificateKeyFile \"" << certificates_->key_file().string() << "\"\n"
         << "DocumentRoot \"" << (dir / "htdocs").string() << "\"\n"
         << "DavLockDB \"" << (dir / "run" / "dav_lock").string() << "\"\n"
         << "LimitRequestBody 0\n"
         << "<Directory \"" << folder_.string() << "\">\n"
         << "  Dav On\n  AuthType Basic\n  AuthName \"Tarnwick test\"\n  AuthBasicProvider file\n"
         << "  AuthUserFile \"" << (dir / "htpasswd").string() << "\"\n  Require valid-user\n"
         << "</Directory>\n";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Apache reads it.
    std::ofstream(dir / "httpd.conf") << conf.str();
}

void ApacheServer::give_to_server_user(const fs::path& path) const
{
    if (server_user_ && ::chown(path.c_str(), server_user_->first, server_user_->second) != 0)
        throw std::runtime_error("cannot give " + path.string() + " to the server's user");
}

std::string ApacheServer::folder_url() const
{
    return "https://localhost:" + std::to_string(port_) + "/dav/";
}

void ApacheServer::write_file(std::string_view name, std::string_view contents) const
{
    const fs::path path = folder_ / name;
    // The qualified name is needed: inside the class, write_file alone finds the member with two
    // parameters.
    tarnwick::testing::write_file(path, contents, 0644);
    give_to_server_user(path);
}

std::optional<std::string> ApacheServer::read_file(std::string_view name) const
{
    const fs::path path = folder_ / name;
    // A missing file gives no value, which keeps it apart from an empty file's empty string.
    if (!fs::exists(path))
        return std::nullopt;
    return read_text(path);
}

std::vector<ApacheRequest> ApacheServer::requests() const
{
    // The log is read from its start on each call; if it cannot be opened, the result is empty.
    std::ifstream in(dir_ / "logs" / "access.log");
    std::vector<ApacheRequest> requests;
    for (std::string line; std::getline(in, line);)
        requests.push_back(parse_log_line(line));
    return requests;
}

std::vector<ApacheRequest> ApacheServer::requests(std::size_t count) const
{
    // A steady clock keeps the limit right when the wall time is changed. On timeout the shorter
    // list is returned without an error, so the caller has to check its size.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<ApacheRequest> logged = requests();
    while (logged.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        logged = requests();
    }
    return logged;
}

std::size_t ApacheServer::connections() const
{
    std::size_t count = 0;
    // A connection has one request numbered 0, so counting those counts connections. This does not
    // wait for the log; call requests(count) first when the last answer has only just arrived.
    for (const auto& request : requests())
        count += request.request_on_connection == 0 ? 1 : 0;
    return count;
}

std::size_t ApacheServer::full_handshakes() const
{
    std::size_t count = 0;
    // Looking at first requests alone counts a handshake once. Lines with 0 Initial, 1 Initial and
    // 0 Resumed make two connections and one full handshake.
    for (const auto& request : requests())
        count += request.request_on_connection == 0 && !request.tls_resumed ? 1 : 0;
    return count;
}

}  // namespace tarnwick::testing
