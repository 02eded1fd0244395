// Times a paired client's get-logins for one site of the benchmark database (10,000 entries in
// 50 groups, saved to a file and opened from it) as the browser sends it: framed over the
// application's socket to the listener, which hands it to the blocking pool, and the whole round
// trip through the native-messaging relay (a process of its own between two pipes and the socket,
// as Firefox runs it). Each figure is request written to reply read. Run a Release build.
//
//     browser_socket_bench [runs]     (median and fastest of the runs; default 201)

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_database.hpp"
#include "browser/frame.hpp"
#include "browser/listener.hpp"
#include "browser/relay.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/runtime.hpp"
#include "store/atomic_write.hpp"
#include "support/browser_client.hpp"
#include "vault/open/open_vault.hpp"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

// The application's host as far as get-logins goes: the vault behind its mutex; every pairing
// answered with a name of its own.
class BenchHost final : public browser::BrowserHost {
public:
    explicit BenchHost(vault::OpenVault vault) : vault_(std::move(vault)) {}
    void with_vault(const browser::VaultCallback& callback) override
    {
        const std::lock_guard lock(mutex_);
        callback(&vault_);
    }
    std::optional<std::string> ask_pairing(std::string_view, std::optional<std::string_view>,
                                           const std::atomic<bool>&) override
    {
        return "bench " + std::to_string(++pairings_);
    }
    void request_unlock() override {}
    void lock_vault() override {}
    void vault_changed() override {}
    // get-logins asks no passkey question; one asked is declined.
    browser::PasskeyCreateAnswer ask_passkey_create(std::string_view, std::string_view, std::string_view,
                                                    std::span<const passkey::PasskeyCandidate>, std::uint64_t,
                                                    const std::atomic<bool>&) override
    {
        return {browser::PasskeyCreateAnswer::Declined{}};
    }
    std::optional<std::string> ask_passkey_sign_in(std::string_view, std::string_view,
                                                   std::span<const passkey::PasskeyCandidate>, std::uint64_t,
                                                   const std::atomic<bool>&) override
    {
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    vault::OpenVault vault_;
    std::atomic<int> pairings_{0};
};

// One way to the listener: frames written to one descriptor, read from another.
struct Pipe {
    int out = -1;
    int in = -1;
    std::vector<std::uint8_t> buffer;

    bool write_frame(const browser::Json& value)
    {
        const std::vector<std::uint8_t> bytes = browser::frame_of(browser::write_json(value).view());
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(out, bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    std::optional<browser::Json> read_frame()
    {
        for (;;) {
            auto frame = browser::take_frame(buffer);
            if (!frame)
                return std::nullopt;
            if (*frame) {
                const auto& body = **frame;
                return browser::read_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
            }
            std::uint8_t chunk[65536];
            const ssize_t n = ::read(in, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer.insert(buffer.end(), chunk, chunk + n);
        }
    }
    std::optional<browser::Json> exchange(const browser::Json& request)
    {
        if (!write_frame(request))
            return std::nullopt;
        return read_frame();
    }
};

struct Figures {
    double median_us;
    double fastest_us;
};

Figures time_runs(int runs, const std::function<bool()>& work)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        if (!work()) {
            std::fprintf(stderr, "browser_socket_bench: a request went wrong\n");
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

void print(const char* what, Figures f, double target_us)
{
    std::printf("%-52s median %9.1f us   fastest %9.1f us   target %6.0f us%s\n", what, f.median_us, f.fastest_us,
                target_us, f.median_us <= target_us ? "" : "   OVER");
}

// Keys exchanged and paired on the pipe; the get-logins request for one site, or none.
std::optional<browser::Json> paired_request(Pipe& pipe, testing::BrowserTestClient& client, std::string& nonce)
{
    nonce = testing::BrowserTestClient::new_nonce();
    const auto keys = pipe.exchange(client.key_exchange_request(nonce));
    if (!keys || !client.accept_keys(*keys, nonce))
        return std::nullopt;
    browser::Json associate = browser::Json::object();
    associate["action"] = browser::json_text("associate");
    associate["key"] = browser::json_text(client.public_key());
    nonce = testing::BrowserTestClient::new_nonce();
    const auto paired = pipe.exchange(client.request("associate", associate, nonce));
    const auto inner = paired ? client.open(*paired, nonce) : std::nullopt;
    if (!inner || !inner->contains("id"))
        return std::nullopt;
    browser::Json message(browser::Json::value_t::object);
    message["url"] = browser::json_text("https://site4242.example/login");
    message["id"] = (*inner)["id"];
    nonce = testing::BrowserTestClient::new_nonce();
    browser::Json request = client.request("get-logins", message, nonce);
    const auto first = pipe.exchange(request);
    const auto logins = first ? client.open(*first, nonce) : std::nullopt;
    if (!logins || (*logins)["count"] != browser::Json(1u))
        return std::nullopt;
    return request;
}

int connect_to(const std::filesystem::path& socket)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

// The machine's load over the last minute, from /proc/loadavg.
std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
    const std::filesystem::path dir = "/tmp/tarnwick-socket-bench." + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    const std::filesystem::path socket = dir / "run" / "browser.sock";

    // The relay is forked while this process has one thread; it starts once the socket is there.
    int go[2], to_relay[2], from_relay[2];
    if (::pipe(go) != 0 || ::pipe(to_relay) != 0 || ::pipe(from_relay) != 0)
        return 1;
    const pid_t relay = ::fork();
    if (relay == 0) {
        ::close(go[1]);
        ::close(to_relay[1]);
        ::close(from_relay[0]);
        char started = 0;
        if (::read(go[0], &started, 1) != 1)
            ::_exit(1);
        ::_exit(browser::run_relay(socket, to_relay[0], from_relay[1]));
    }
    ::close(go[0]);
    ::close(to_relay[0]);
    ::close(from_relay[1]);

    const std::filesystem::path path = dir / "Bench.kdbx";
    {
        std::vector<std::uint8_t> file;
        if (!kdbxmill::bench::build_database().save(file, kdbxmill::bench::bench_key()) ||
            !store::write_atomic(path, file))
            return 1;
    }
    auto opened = vault::OpenVault::open(path, kdbxmill::bench::bench_key());
    if (!opened) {
        std::fprintf(stderr, "browser_socket_bench: %s\n", opened.error().message().c_str());
        return 1;
    }
    int status = 1;
    {
        runtime::Runtime runtime;
        auto service = std::make_shared<browser::BrowserService>();
        service->runtime = &runtime;
        service->host = std::make_shared<BenchHost>(std::move(*opened));
        auto events = runtime::broadcast<vault::VaultEvent>(vault::vault_event_capacity).first;
        (void)runtime.spawn(browser::run_browser_listener(socket, service, events));
        for (int i = 0; i < 1000 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));

        Pipe direct{connect_to(socket), -1};
        direct.in = direct.out;
        Pipe relayed{to_relay[1], from_relay[0]};
        (void)::write(go[1], "g", 1);
        testing::BrowserTestClient direct_client;
        testing::BrowserTestClient relayed_client;
        std::string direct_nonce;
        std::string relayed_nonce;
        const auto direct_request = paired_request(direct, direct_client, direct_nonce);
        const auto relayed_request = paired_request(relayed, relayed_client, relayed_nonce);
        if (!direct_request || !relayed_request) {
            std::fprintf(stderr, "browser_socket_bench: pairing or the first get-logins failed\n");
        } else {
            std::printf("load average (1 min) before: %s, %u cores\n", load_average().c_str(),
                        std::thread::hardware_concurrency());
            print("get-logins (1 of 10,000) over the socket",
                  time_runs(runs, [&] { return direct.exchange(*direct_request).has_value(); }), 2000);
            print("the same through the relay process",
                  time_runs(runs, [&] { return relayed.exchange(*relayed_request).has_value(); }), 5000);
            std::printf("load average (1 min) after: %s\n", load_average().c_str());
            status = 0;
        }
        ::close(direct.out);
        // The relay half-closes at its input's end; the listener then ends the connection and
        // the relay exits.
        ::close(to_relay[1]);
        int relay_status = 0;
        ::waitpid(relay, &relay_status, 0);
        ::close(from_relay[0]);
    }
    std::filesystem::remove_all(dir);
    return status;
}
