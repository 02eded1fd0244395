// One change of database_bench's 10,000-entry vault, phase by phase: the steps of the change
// protocol taken one at a time with the same functions it calls, then the whole protocol at once. The key derivation's own time is
// that of saving an empty database with the same settings.
//
//     vault_change_bench [runs]     (the median of the runs is printed; default 5)
//
// On a file of the benchmark's password (ours, or one another program wrote):
//
//     vault_change_bench --write PATH          the benchmark vault saved there (AES-KDF, 1000 rounds)
//     vault_change_bench --file PATH [runs]    the file opened as a vault, then changed: the first
//                                              change after the open, the median of the next runs,
//                                              the key derivation alone, and the memory a change
//                                              takes above the open vault's
//     vault_change_bench --once PATH           opened and changed once, nothing printed: a whole
//                                              process to measure beside keepassxc-cli edit

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_database.hpp"  // kdbxmill's benchmark database
#include "format/database_file.hpp"
#include "format/keys/key_clone.hpp"
#include "store/atomic_write.hpp"
#include "store/database_file_replacement.hpp"
#include "store/digest.hpp"
#include "store/file_lock.hpp"
#include "store/side_copies.hpp"
#include "store/time_text.hpp"
#include "support/open_vault_probe.hpp"  // the vault taken apart, step by step
#include "system/file_ops.hpp"
#include "vault/open/change.hpp"
#include "vault/open/key_source.hpp"

namespace {

using namespace kdbxmill;
using namespace tarnwick;
using namespace kdbxmill::bench;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point& mark)
{
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
}

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "vault_change_bench: %s\n", what.c_str());
    std::exit(1);
}

enum Phase { Lock, ReadHash, Snapshot, Change, Save, Replace, Prune, Whole, Kdf, PhaseCount };
constexpr const char* phase_names[PhaseCount] = {
    "lock", "read and hash", "snapshot", "change (one title)",
    "document + compression + encryption + KDF (Database::save)", "write + flush + rename", "prune",
    "whole change (with_change)", "key derivation alone",
};

using Figures = std::array<double, PhaseCount>;

void retitle(Database& db, EntryId id, int run)
{
    (*db.entry_mut(id))->fields.insert_or_assign("Title", Value::make_unprotected("Renamed " + std::to_string(run)));
}

// The protocol's steps one at a time, as with_change takes them.
void step_by_step(vault::OpenVault& vault, EntryId id, int run, Figures& f)
{
    using vault::OpenVaultProbe;
    Database& db = OpenVaultProbe::database(vault);
    auto mark = Clock::now();
    const auto lock = store::lock_database(vault.path());
    if (!lock)
        die(lock.error().message());
    f[Lock] = ms_since(mark);
    const auto bytes = system::read_file(vault.path());
    if (!bytes || store::sha256_hex(*bytes) != vault.file_sha256())
        die("the file changed under the benchmark");
    f[ReadHash] = ms_since(mark);
    Database copy = db.snapshot();
    f[Snapshot] = ms_since(mark);
    retitle(db, id, run);
    f[Change] = ms_since(mark);
    std::vector<std::uint8_t> file;
    if (!db.save(file, kdbxmill::clone_key(vault.key())))
        die("save failed");
    f[Save] = ms_since(mark);
    const auto replaced = store::replace_database_file_in_place(vault.path(), file, store::backup_timestamp());
    if (!replaced)
        die(replaced.error().message());
    f[Replace] = ms_since(mark);
    if (!store::prune_side_copies(vault.path(), store::backup_marker, "", vault.backups_to_keep()))
        die("prune failed");
    f[Prune] = ms_since(mark);
    OpenVaultProbe::file_sha256(vault) = store::sha256_hex(file);
    OpenVaultProbe::releaser(vault).release(std::move(copy));
}

double key_derivation_ms(const KdfConfig& kdf)
{
    DatabaseConfig config;
    config.kdf = kdf;
    const Database empty(config, GroupId::new_v4(), kdbxmill::system_clock());
    std::vector<std::uint8_t> file;
    auto mark = Clock::now();
    if (!empty.save(file, bench_key()))
        die("empty save failed");
    return ms_since(mark);
}

void run_config(const char* label, const KdfConfig& kdf, int runs, const std::filesystem::path& dir)
{
    const std::filesystem::path path = dir / "Bench.kdbx";
    {
        const Database db = build_database(kdf);
        std::vector<std::uint8_t> file;
        if (!db.save(file, bench_key()) || !store::write_atomic(path, file))
            die("cannot write the vault");
    }
    auto vault = vault::OpenVault::open(path, bench_key());
    if (!vault)
        die(vault.error().message());
    const EntryId id = vault->database().entries.begin()->first;

    std::vector<Figures> all(static_cast<std::size_t>(runs));
    for (int run = 0; run < runs; ++run) {
        Figures& f = all[static_cast<std::size_t>(run)];
        // A user's changes come seconds apart: the last one's copy is released by then.
        vault::OpenVaultProbe::releaser(*vault).wait();
        step_by_step(*vault, id, 2 * run, f);
        vault::OpenVaultProbe::releaser(*vault).wait();
        auto mark = Clock::now();
        const auto changed = vault::with_change(*vault, [&](Database& db) {
            retitle(db, id, 2 * run + 1);
            return Result<void, vault::VaultError>{};
        });
        if (!changed)
            die(changed.error().message());
        f[Whole] = ms_since(mark);
        f[Kdf] = key_derivation_ms(kdf);
    }
    std::printf("\n%s, %d entries, median of %d runs (ms):\n", label, entry_count, runs);
    Figures median{};
    for (int p = 0; p < PhaseCount; ++p) {
        std::vector<double> values;
        for (const Figures& f : all)
            values.push_back(f[static_cast<std::size_t>(p)]);
        std::ranges::sort(values);
        median[static_cast<std::size_t>(p)] = values[values.size() / 2];
        std::printf("  %-60s %9.1f\n", phase_names[p], median[static_cast<std::size_t>(p)]);
    }
    const double save_without_kdf = median[Save] - median[Kdf];
    const double steps = median[Lock] + median[ReadHash] + median[Snapshot] + median[Change] + median[Replace] +
                         median[Prune];
    std::printf("  %-60s %9.1f\n", "Database::save less the key derivation", save_without_kdf);
    std::printf("  %-60s %9.1f\n", "everything but the key derivation", steps + save_without_kdf);
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field + ":"))
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// The minor page faults of the process so far: memory it touched for the first time.
long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The peak resident memory starts again from the present resident memory.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

vault::OpenVault open_file(const std::string& path)
{
    auto vault = vault::OpenVault::open(path, bench_key());
    if (!vault)
        die(vault.error().message());
    return std::move(*vault);
}

double change_once(vault::OpenVault& vault, EntryId id, int run)
{
    auto mark = Clock::now();
    const auto changed = vault::with_change(vault, [&](Database& db) {
        retitle(db, id, run);
        return Result<void, vault::VaultError>{};
    });
    if (!changed)
        die(changed.error().message());
    return ms_since(mark);
}

int file_mode(const std::string& path, int runs)
{
    vault::OpenVault vault = open_file(path);
    const EntryId id = vault.database().entries.begin()->first;
    const long rss = status_kib("VmRSS");
    reset_peak();
    long faults = minor_faults();
    const double first = change_once(vault, id, 0);
    const long first_peak = status_kib("VmHWM");
    const long first_faults = minor_faults() - faults;
    std::vector<double> next;
    std::vector<long> peaks;
    std::vector<long> next_faults;
    for (int run = 1; run <= runs; ++run) {
        vault::OpenVaultProbe::releaser(vault).wait();
        const long before = status_kib("VmRSS");
        reset_peak();
        faults = minor_faults();
        next.push_back(change_once(vault, id, run));
        next_faults.push_back(minor_faults() - faults);
        peaks.push_back(status_kib("VmHWM") - before);
    }
    std::ranges::sort(next);
    std::ranges::sort(peaks);
    std::ranges::sort(next_faults);
    std::vector<double> kdf;
    for (int run = 0; run < 3; ++run)
        kdf.push_back(key_derivation_ms(vault.database().config.kdf));
    std::ranges::sort(kdf);
    std::printf("%s, %zu entries (ms):\n", path.c_str(), vault.database().entries.size());
    std::printf("  %-60s %9.1f\n", "first change after the open", first);
    std::printf("  %-60s %9.1f\n", "next changes, median", next[next.size() / 2]);
    std::printf("  %-60s %9.1f\n", "key derivation alone, median", kdf[1]);
    std::printf("  %-60s %9.1f\n", "first change less the key derivation", first - kdf[1]);
    std::printf("  %-60s %9.1f\n", "next changes less the key derivation", next[next.size() / 2] - kdf[1]);
    std::printf("  %-60s %9ld\n", "first change, minor page faults", first_faults);
    std::printf("  %-60s %9ld\n", "next changes, minor page faults, median", next_faults[next_faults.size() / 2]);
    std::printf("  %-60s %9ld KiB\n", "open vault resident", rss);
    std::printf("  %-60s %9ld KiB\n", "first change, peak above the open vault", first_peak - rss);
    std::printf("  %-60s %9ld KiB\n", "next changes, peak above the vault before, median", peaks[peaks.size() / 2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--write") {
        const Database db = build_database();
        std::vector<std::uint8_t> file;
        if (!db.save(file, bench_key()) || !store::write_atomic(argv[2], file))
            die("cannot write the vault");
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--file")
        return file_mode(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    if (argc >= 3 && std::string(argv[1]) == "--once") {
        vault::OpenVault vault = open_file(argv[2]);
        change_once(vault, vault.database().entries.begin()->first, 0);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vault_change_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    run_config("AES-KDF, 1000 rounds", AesKdfConfig{1000}, runs, dir);
    run_config("Argon2id, 96 MiB, 50 iterations, parallelism 4",
               Argon2KdfConfig{Argon2KdfConfig::Variant::ID, 96ull * 1024 * 1024, 50, 4, 0x13}, runs, dir);
    std::filesystem::remove_all(dir);
    return 0;
}
