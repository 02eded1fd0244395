// Times the browser's request job on the benchmark database (10,000 entries in 50 groups, each
// with a URL of its own site) saved to a file and opened from it as the vault opens it: a paired
// client's get-logins for one site, opened, matched, sealed and answered, as the listener hands
// it on, and the first one after a change, which reads every entry's addresses into the vault's
// index again; and the pieces of it (the envelope alone, the page matching through the index and
// by walking the entries). Single-threaded; run a Release build.
//
//     browser_request_bench [runs]     (median and fastest of the runs; default 201)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_database.hpp"
#include "browser/page_matching.hpp"
#include "browser/request.hpp"
#include "store/atomic_write.hpp"
#include "support/browser_client.hpp"
#include "vault/open/open_vault.hpp"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

// The application's host as far as get-logins goes: the vault behind its mutex; the pairing
// answered with a fixed name.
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
        return "bench";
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
    const vault::OpenVault& vault() const { return vault_; }

private:
    std::mutex mutex_;
    vault::OpenVault vault_;
};

struct Figures {
    double median_us;
    double fastest_us;
};

Figures time_runs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

void print(const char* what, Figures f, double target_us)
{
    std::printf("%-52s median %9.1f us   fastest %9.1f us", what, f.median_us, f.fastest_us);
    if (target_us > 0)
        std::printf("   target %6.0f us%s", target_us, f.median_us <= target_us ? "" : "   OVER");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("browser_request_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "Bench.kdbx";
    {
        std::vector<std::uint8_t> file;
        if (!kdbxmill::bench::build_database().save(file, kdbxmill::bench::bench_key()) ||
            !store::write_atomic(path, file))
            return 1;
    }
    auto opened = vault::OpenVault::open(path, kdbxmill::bench::bench_key());
    if (!opened) {
        std::fprintf(stderr, "browser_request_bench: %s\n", opened.error().message().c_str());
        return 1;
    }
    BenchHost host(std::move(*opened));
    testing::BrowserSession session(host);
    session.exchange_keys();
    if (!session.associate().inner) {
        std::fprintf(stderr, "browser_request_bench: the pairing failed\n");
        return 1;
    }
    std::filesystem::remove_all(dir);

    browser::Json message(browser::Json::value_t::object);
    message["url"] = browser::json_text("https://site4242.example/login");
    message["id"] = browser::json_text("bench");
    std::size_t sink = 0;
    const std::string nonce = testing::BrowserTestClient::new_nonce();
    const browser::Json request = session.client.request("get-logins", message, nonce);
    const browser::Json reply = session.send(request);
    const auto inner = session.client.open(reply, nonce);
    if (!inner || (*inner)["count"] != browser::Json(1u)) {
        std::fprintf(stderr, "browser_request_bench: get-logins did not find its one login\n");
        return 1;
    }
    print("get-logins (1 of 10,000), the whole request job",
          time_runs(runs, [&] { sink += session.send(request).size(); }), 2000);
    print("get-databasehash, the envelope alone", time_runs(runs, [&] {
              sink += session.send(session.client.request("get-databasehash", browser::Json::object(), nonce)).size();
          }), 0);
    print("get-logins, the first after a change (index made)", time_runs(std::max(1, runs / 10), [&] {
              host.vault().search_index().forget();
              sink += session.send(request).size();
          }), 0);
    print("logins_for_page through the vault's index", time_runs(runs, [&] {
              sink += browser::logins_for_page(host.vault(), "https://site4242.example/login").size();
          }), 0);
    // What a change of the database (set-login) walks instead of the index.
    print("logins_for_page walking the entries", time_runs(std::max(1, runs / 10), [&] {
              sink += browser::logins_for_page(host.vault().database(), "https://site4242.example/login").size();
          }), 0);
    print("the same, a page every address names (all read)", time_runs(std::max(1, runs / 20), [&] {
              sink += browser::logins_for_page(host.vault().database(), "https://example/").size();
          }), 0);
    return sink == 0 ? 1 : 0;
}
