// The vault commands on the 10,000-entry benchmark vault, each a whole round trip through the
// dispatcher (decode, blocking pool, body, JSON reply): the reads, and one update_entry with the
// AES-KDF and with Argon2id beside that key derivation's own time.
//
//     vault_commands_bench [read calls] [update calls]     (defaults 200 and 5)

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/executor.hpp"
#include "bench_database.hpp"  // kdbxmill's benchmark database
#include "commands/path_guards.hpp"
#include "round_trip.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "store/atomic_write.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "system/path_text.hpp"

namespace {

using namespace tarnwick;
using namespace kdbxmill;
using app::bench::Clock;
using nlohmann::json;

[[noreturn]] void die(const std::string& what)
{
    fmt::print(stderr, "vault_commands_bench: {}\n", what);
    std::exit(1);
}

// The benchmark vault, and beside it the same 10,000 entries in one group (for a list that long).
Database one_group_database(KdfConfig kdf)
{
    DatabaseConfig config;
    config.kdf = kdf;
    Database db(config, GroupId::new_v4(), kdbxmill::system_clock());
    db.root_group_mut()->name = "Root";
    const GroupMut group = db.root_group_mut().add_group();
    group->name = "All";
    // Each entry gets its current state as version 0 and three history versions, so 10,000 entries
    // carry 30,000 older states in the file as well.
    for (int n = 0; n < bench::entry_count; ++n) {
        const EntryMut entry = group.add_entry();
        bench::fill_entry(entry, n, 0);
        for (int version = 1; version <= 3; ++version)
            bench::fill_entry(entry.push_history().as_mut(), n, version);
    }
    return db;
}

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The key derivation alone: saving an empty database with the same settings.
double key_derivation_ms(const KdfConfig& kdf)
{
    DatabaseConfig config;
    config.kdf = kdf;
    const Database empty(config, GroupId::new_v4(), kdbxmill::system_clock());
    std::vector<std::uint8_t> file;
    const auto start = Clock::now();
    if (!empty.save(file, bench::bench_key()))
        die("empty save failed");
    return millis(Clock::now() - start);
}

// One application for all the measurements, without a window. A vault must be opened with open
// before any command that reads one, and ids must be fetched again after each open, as main does.
class Bench {
public:
    Bench() : executor_(runtime_), handle_(shell_, executor_)
    {
        (void)handle_.states().manage(std::make_shared<app::AppState>(
            app::AppStateInputs{.config_path = dir_ / "config.toml", .sync_dir = dir_ / "sync"}));
    }

    // Writes the database as a file and opens it through vault_open.
    void open(const Database& db, const std::string& name)
    {
        const std::filesystem::path path = dir_ / name;
        std::vector<std::uint8_t> file;
        if (!db.save(file, bench::bench_key()) || !store::write_atomic(path, file))
            die("cannot write the vault");
        app::remember_picked_path(handle_.state(), path);
        (void)app::bench::round_trip(handle_, "vault_open",
                                     json{{"path", system::path_text(path)}, {"password", bench::password}}.dump());
    }
    // The arguments are turned into text once, ahead of the timing. The warm-up is 20 calls
    // instead of the usual 200, as many of these commands are slow.
    app::bench::Samples calls(const std::string& name, const json& args, int count, int warm_up = 20)
    {
        return app::bench::round_trips(handle_, name, args.dump(), count, warm_up);
    }
    // Calls after each of which the vault's index is dropped, as a change drops it: each call
    // builds it anew.
    app::bench::Samples calls_on_fresh_index(const std::string& name, const json& args, int count)
    {
        app::bench::Samples samples;
        const double cpu_before = app::bench::process_cpu_micros();
        for (int i = 0; i < count; ++i) {
            {
                // The lock lives in a block of its own and is released before the call. Held any
                // longer, it would block a command that takes the same mutex on another thread
                // while this thread waits for its answer. A vault must be open, since its pointer
                // is used unchecked.
                app::AppState& state = handle_.state();
                const std::lock_guard lock(state.vault.mutex);
                state.vault.vault->search_index().forget();
            }
            // Dropping the index is outside the wall-clock sample, but it does count in the CPU
            // time, which spans the whole loop.
            samples.wall.push_back(app::bench::round_trip(handle_, name, args.dump()));
        }
        samples.cpu_micros = app::bench::process_cpu_micros() - cpu_before;
        return samples;
    }
    // Changes the setting directly in the shared state, without a command, so it applies from the
    // next call on.
    void set_entry_sort(config::EntrySort sort)
    {
        handle_.state().config.with([&](config::Config& c) { c.settings.entry_sort = sort; });
    }
    // One untimed call whose reply is parsed; main uses it to learn the ids that the timed calls
    // need.
    json answer(const std::string& name, const json& args)
    {
        std::string text;
        (void)app::bench::round_trip(handle_, name, args.dump(), &text);
        return json::parse(text);
    }

private:
    // Members are built in this order and destroyed in reverse: the executor needs the runtime,
    // and the handle needs the shell and the executor, so the handle comes last.
    tarnwick::testing::TempDir dir_;
    runtime::Runtime runtime_{2};
    app::RuntimeExecutor executor_;
    app::testing::RecordingShell shell_;
    app::AppHandle handle_;
};

using app::bench::report;

}  // namespace

int main(int argc, char** argv)
{
    const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int updates = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    Bench bench;

    bench.open(bench::build_database(), "Bench.kdbx");
    const json tree = bench.answer("tree", json::object());
    // The first child of the root and, next, the first entry listed in it stand for any group and
    // entry in the calls below.
    const std::string group = tree["children"][0]["id"];
    const std::string entry = bench.answer("entries", {{"group", group}})[0]["id"];
    report("tree (50 groups)", bench.calls("tree", json::object(), reads));
    report("entries (one group, 200 rows)", bench.calls("entries", {{"group", group}}, reads));
    report("search one word, one hit (\"site4321.example\")", bench.calls("search", {{"query", "site4321.example"}}, reads));
    report("search one word, every entry (\"bench\")", bench.calls("search", {{"query", "bench"}}, reads));
    report("entry", bench.calls("entry", {{"id", entry}}, reads * 10));
    // Cheap calls are repeated more often for steadier figures: with the default of 200 this makes
    // 10,000 calls after 200 untimed ones.
    report("vault_status (vault open)", bench.calls("vault_status", json::object(), reads * 50, 200));
    // A single warm-up call is made, as each update is costly. With the default 5 samples the
    // median is index 2 and the 99th percentile index 5 * 99 / 100 = 4, the slowest one.
    report("update_entry, AES-KDF 1000 rounds",
           bench.calls("update_entry", {{"id", entry}, {"edit", {{"notes", "changed"}}}}, updates, 1));

    bench.open(one_group_database(AesKdfConfig{1000}), "OneGroup.kdbx");
    const std::string all = bench.answer("tree", json::object())["children"][0]["id"];
    report("entries (one group, 10,000 rows)", bench.calls("entries", {{"group", all}}, reads));
    // Fixed at 20 calls whatever the command line says, because each one rebuilds the index of
    // 10,000 entries. The 99th percentile is then index 19, again the slowest.
    report("entries (10,000 rows), the first after a change", bench.calls_on_fresh_index("entries", {{"group", all}}, 20));
    bench.set_entry_sort(config::EntrySort::Modified);
    report("entries (10,000 rows), by modification time", bench.calls("entries", {{"group", all}}, reads));
    // Sorting by title is put back so that the next vault is measured under the same setting as
    // the first.
    bench.set_entry_sort(config::EntrySort::Title);

    // The same settings go to the vault and to key_derivation_ms below, so the two printed times
    // can be compared: their difference is roughly what the update costs beyond the derivation.
    const KdfConfig argon2id = Argon2KdfConfig{Argon2KdfConfig::Variant::ID, 96ull * 1024 * 1024, 50, 4, 0x13};
    bench.open(bench::build_database(argon2id), "Argon2id.kdbx");
    const std::string argon_group = bench.answer("tree", json::object())["children"][0]["id"];
    const std::string argon_entry = bench.answer("entries", {{"group", argon_group}})[0]["id"];
    report("update_entry, Argon2id 96 MiB x 50, 4 lanes",
           bench.calls("update_entry", {{"id", argon_entry}, {"edit", {{"notes", "changed"}}}}, updates, 1));
    std::vector<double> kdf;
    for (int i = 0; i < updates; ++i)
        kdf.push_back(key_derivation_ms(argon2id));
    // The median is read by position, so the times must be sorted. Of 5 values it is the third; of
    // an even number it is the upper of the two middle ones.
    std::ranges::sort(kdf);
    fmt::print("{:<52} median {:>10.1f} ms\n", "  that key derivation alone", kdf[kdf.size() / 2]);
    return 0;
}
