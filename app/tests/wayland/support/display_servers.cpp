/*
 * Starts headless sway and weston as child processes for tests, and reads from sway which window
 * has the focus. Each constructor makes a runtime folder inside the folder it is given, starts its
 * server there and returns only once wait_for_socket has connected to a socket in that folder, so
 * clients can use socket() straight away. A server that ends early or takes too long becomes an
 * exception carrying the text of its log. peer_output stands apart and runs one command to its
 * end.
 */
#include "display_servers.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace tarnwick::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* test_user = "tarnwick-display";

// The socket's file appears when the server binds it, before it listens, so only a completed
// connect counts as ready.
bool connectable(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The test is >= because the path needs a closing zero: with the 108 bytes Linux gives
    // sun_path, 107 characters are the longest that fit.
    if (fd == -1 || path.size() >= sizeof address.sun_path)
        return false;
    // copy writes no closing zero; the zeroed address supplies it.
    path.copy(address.sun_path, path.size());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The compositor's socket in its runtime folder, once it takes connections.
std::string wait_for_socket(const fs::path& runtime, ChildProcess& process, const fs::path& log)
{
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        // A server that dies at startup is reported at once with its log, not after the full 15
        // seconds.
        if (!process.running())
            break;
        for (const auto& item : fs::directory_iterator(runtime)) {
            std::string name = item.path().filename().string();
            // Of "wayland-1", "wayland-1.lock" and a "sway-ipc." socket only the first is tried:
            // libwayland keeps a lock file beside each socket.
            if (name.starts_with("wayland-") && !name.ends_with(".lock") && connectable(item.path().string()))
                return item.path().string();
        }
        std::this_thread::sleep_for(20ms);
    }
    std::ifstream text(log);
    throw std::runtime_error("the compositor did not start: " +
                             std::string(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>()));
}

struct User {
    uid_t uid;
    gid_t gid;
};

// The ids are copied out because getpwnam returns static storage that a later call may overwrite.
User unprivileged_user()
{
    if (passwd* entry = ::getpwnam(test_user))
        return {entry->pw_uid, entry->pw_gid};
    auto made = kdbxmill::testing::run_process(
        {"useradd", "--system", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", test_user});
    // This second lookup decides, not the exit code of useradd: if another process made the user
    // in between, useradd fails but the account is there.
    passwd* entry = ::getpwnam(test_user);
    if (entry == nullptr)
        throw std::runtime_error("cannot make the user " + std::string(test_user) + ": " + made.err);
    return {entry->pw_uid, entry->pw_gid};
}

fs::path runtime_folder(const fs::path& dir, const std::optional<User>& owner)
{
    fs::path runtime = dir / "runtime";
    fs::create_directories(runtime);
    // The XDG rules want mode 0700 for a runtime folder; replace sets exactly that, whatever the
    // umask left.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    if (owner && ::chown(runtime.c_str(), owner->uid, owner->gid) != 0)
        throw std::runtime_error("cannot hand the runtime folder to the compositor's user");
    // Traversal of the test's folder for that user.
    fs::permissions(dir, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    return runtime;
}

}  // namespace

SwayServer::SwayServer(const fs::path& dir)
{
    std::optional<User> user;
    // Only root can change the owner of the folder and switch user, so otherwise user stays empty
    // and sway runs as the caller.
    if (::geteuid() == 0)
        user = unprivileged_user();
    fs::path runtime = runtime_folder(dir, user);
    runtime_ = runtime;
    std::vector<std::string> argv;
    if (user) {
        // Without --clear-groups sway would keep root's supplementary groups. setpriv and env each
        // replace themselves with the next program, so no wrapper process stays in front of sway.
        argv = {"setpriv", "--reuid=" + std::to_string(user->uid), "--regid=" + std::to_string(user->gid),
                "--clear-groups"};
    }
    // env -i keeps the caller's session, such as its WAYLAND_DISPLAY or DISPLAY, away from sway;
    // whatever sway needs must therefore be listed here, PATH included.
    argv.insert(argv.end(), {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + runtime.string(),
                             "XDG_RUNTIME_DIR=" + runtime.string(), "WLR_BACKENDS=headless",
                             "WLR_LIBINPUT_NO_DEVICES=1", "sway", "--config", "/dev/null"});
    fs::path log = dir / "sway.log";
    process_ = std::make_unique<ChildProcess>(argv, log);
    socket_ = wait_for_socket(runtime, *process_, log);
}

// None means that sway has no IPC socket in the folder, that swaymsg failed, or that no focused
// node has a textual app_id, as on an empty workspace.
std::optional<std::string> SwayServer::focused_app_id() const
{
    for (const auto& item : fs::directory_iterator(runtime_)) {
        std::string name = item.path().filename().string();
        if (!name.starts_with("sway-ipc."))
            continue;
        auto tree = kdbxmill::testing::run_process({"swaymsg", "--socket", item.path().string(), "--raw", "-t", "get_tree"});
        if (tree.exit_code != 0)
            return std::nullopt;
        // A std::function, since the lambda has to call itself by name.
        std::function<std::optional<std::string>(const nlohmann::json&)> focused = [&](const nlohmann::json& node) {
            // The focus can rest on a workspace, which has no app_id, and X11 windows have a null
            // one; the search then goes on into the children.
            if (node.value("focused", false) && node.contains("app_id") && node["app_id"].is_string())
                return std::optional<std::string>(node["app_id"].get<std::string>());
            // Sway lists floating windows apart from tiled ones, so both arrays are searched,
            // depth first. A missing array reads as empty and ends the descent.
            for (const char* children : {"nodes", "floating_nodes"}) {
                for (const auto& child : node.value(children, nlohmann::json::array())) {
                    if (auto found = focused(child))
                        return found;
                }
            }
            return std::optional<std::string>();
        };
        return focused(nlohmann::json::parse(tree.out, nullptr, false));
    }
    return std::nullopt;
}

WestonServer::WestonServer(const fs::path& dir)
{
    fs::path runtime = runtime_folder(dir, std::nullopt);
    fs::path log = dir / "weston.log";
    // Here env runs without -i: weston inherits the caller's environment with only XDG_RUNTIME_DIR
    // replaced. An idle time of 0 keeps it from going idle during a test.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"env", "XDG_RUNTIME_DIR=" + runtime.string(), "weston",
                                 "--backend=headless-backend.so", "--socket=wayland-weston", "--idle-time=0",
                                 "--shell=kiosk-shell.so"},
        log);
    socket_ = wait_for_socket(runtime, *process_, log);
}

std::optional<std::string> peer_output(const std::vector<std::string>& argv)
{
    std::vector<std::string> limited = {"timeout", "10"};
    limited.insert(limited.end(), argv.begin(), argv.end());
    auto result = kdbxmill::testing::run_process(limited);
    // timeout exits with 124 when the 10 seconds run out, so a hanging tool gives none just like a
    // failing one, and its partial output is dropped.
    if (result.exit_code != 0)
        return std::nullopt;
    return result.out;
}

}  // namespace tarnwick::testing
