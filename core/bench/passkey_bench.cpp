// A passkey registration (ES256) and a sign-in through the protocol's actions, on database_bench's
// 10,000-entry vault opened from its file; the user's answer is given at once. The save that a
// registration ends with is timed apart as the same vault's save of a one-field change, so that
// the figures beyond the answer and the save can be read off.
//
//     passkey_bench [runs]     (the median of the runs is printed; default 20)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_database.hpp"  // kdbxmill's benchmark database
#include "browser/actions.hpp"
#include "browser/passkey_registration.hpp"
#include "browser/protocol_json.hpp"
#include "browser/request.hpp"
#include "store/atomic_write.hpp"
#include "support/open_vault_probe.hpp"  // to wait for the release of a change's copy
#include "vault/open/change.hpp"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "passkey_bench: %s\n", what.c_str());
    std::exit(1);
}

double ms_of(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The application's host in its simplest form: the vault at hand, every question answered at
// once (a new entry; the first passkey offered).
class BenchHost final : public browser::BrowserHost {
public:
    explicit BenchHost(vault::OpenVault& vault) : vault_(vault) {}
    void with_vault(const browser::VaultCallback& callback) override { callback(&vault_); }
    std::optional<std::string> ask_pairing(std::string_view, std::optional<std::string_view>,
                                           const std::atomic<bool>&) override
    {
        return std::nullopt;
    }
    void request_unlock() override {}
    void lock_vault() override {}
    void vault_changed() override {}
    browser::PasskeyCreateAnswer ask_passkey_create(std::string_view, std::string_view, std::string_view,
                                                    std::span<const passkey::PasskeyCandidate>, std::uint64_t,
                                                    const std::atomic<bool>&) override
    {
        return {browser::PasskeyCreateAnswer::New{}};
    }
    std::optional<std::string> ask_passkey_sign_in(std::string_view, std::string_view,
                                                   std::span<const passkey::PasskeyCandidate> candidates, std::uint64_t,
                                                   const std::atomic<bool>&) override
    {
        return candidates.empty() ? std::nullopt : std::optional(candidates.front().entry_id);
    }

private:
    vault::OpenVault& vault_;
};

browser::Json request_of(std::string_view text)
{
    auto value = browser::read_json(text);
    if (!value)
        die("a request does not read");
    return std::move(*value);
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("passkey_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "Bench.kdbx";
    {
        const kdbxmill::Database db = kdbxmill::bench::build_database();
        std::vector<std::uint8_t> file;
        if (!db.save(file, kdbxmill::bench::bench_key()) || !store::write_atomic(path, file))
            die("cannot write the vault");
    }
    auto vault = vault::OpenVault::open(path, kdbxmill::bench::bench_key());
    if (!vault)
        die(vault.error().message());
    BenchHost host(*vault);
    browser::ConnectionState connection;
    const std::string hash = browser::database_hash(vault->database());
    connection.association = browser::Association{"bench", hash};

    const browser::Json registration = request_of(R"({"origin": "https://login.example.com", "publicKey": {
        "challenge": "Y2hhbGxlbmdlLWNoYWxsZW5nZQ", "rp": {"id": "example.com"},
        "user": {"id": "dXNlci0x", "name": "alice"}, "pubKeyCredParams": [{"type": "public-key", "alg": -7}]}})");
    const browser::Json sign_in = request_of(R"({"origin": "https://login.example.com", "publicKey": {
        "challenge": "Y2hhbGxlbmdlLWNoYWxsZW5nZQ", "rpId": "example.com"}})");

    std::vector<double> registrations, saves, assertions, repeated, checks, keys;
    // A user's requests come seconds apart: the copy an earlier change kept is released by then.
    const auto settle = [&] { vault::OpenVaultProbe::releaser(*vault).wait(); };
    for (int run = 0; run < runs; ++run) {
        settle();
        auto start = Clock::now();
        const auto registered = browser::action_passkeys_register(connection, host, {hash, registration});
        registrations.push_back(ms_of(start));
        if (!registered || registered->contains("response") && (*registered)["response"].contains("errorCode"))
            die("the registration failed");

        settle();
        start = Clock::now();
        const auto changed = vault::with_change(*vault, [&](kdbxmill::Database& db) -> kdbxmill::Result<void, vault::VaultError> {
            db.root_group_mut()->notes = "run " + std::to_string(run);
            return {};
        });
        saves.push_back(ms_of(start));
        if (!changed)
            die(changed.error().message());

        settle();
        start = Clock::now();
        const auto signed_in = browser::action_passkeys_get(connection, host, {hash, sign_in});
        assertions.push_back(ms_of(start));
        if (!signed_in || (*signed_in)["response"].contains("errorCode"))
            die("the sign-in failed");

        // The registration's own work beyond the answer and the save, step by step with the
        // functions the action calls: the check before the question and the new key pair.
        browser::RegistrationRequest request;
        request.relying_party = "example.com";
        request.username = "alice";
        settle();
        start = Clock::now();
        const auto checked = browser::check_registration(vault->database(), request, "bench");
        checks.push_back(ms_of(start));
        if (!checked)
            die("the check failed");
        kdbxmill::OsRandom random;
        start = Clock::now();
        const auto made = passkey::new_passkey_key("example.com", "alice", {}, {}, random);
        keys.push_back(ms_of(start));
        if (!made)
            die(made.error().message());

        start = Clock::now();
        const auto again = browser::action_passkeys_get(connection, host, {hash, sign_in});
        repeated.push_back(ms_of(start));
        if (!again)
            die("the second sign-in failed");
    }
    const double registration_ms = median(registrations), save_ms = median(saves), assertion_ms = median(assertions);
    std::printf("%d entries (and up to %d passkeys of example.com), median of %d runs (ms):\n",
                kdbxmill::bench::entry_count, runs, runs);
    std::printf("  %-50s %9.2f\n", "registration, ES256, with its save", registration_ms);
    std::printf("  %-50s %9.2f\n", "the same vault's save of a one-field change", save_ms);
    std::printf("  %-50s %9.2f\n", "  the difference", registration_ms - save_ms);
    std::printf("  %-50s %9.2f\n", "  its check before the question", median(checks));
    std::printf("  %-50s %9.2f\n", "  its ES256 key pair and attestation", median(keys));
    std::printf("  %-50s %9.2f   (goal 20)\n", "registration beyond the answer and the save",
                median(checks) + median(keys));
    std::printf("  %-50s %9.2f   (goal 10)\n", "sign-in (nothing saved), the first after the save", assertion_ms);
    std::printf("  %-50s %9.2f   (goal 10)\n", "sign-in again", median(repeated));
    std::filesystem::remove_all(dir);
    return 0;
}
