// The 1Password file import of a large export into database_bench's 10,000-entry vault, in a
// process of its own per run: the export read and its items staged (the pick), the plan and its
// preview, then the import carried out under the file lock and saved (the apply). The export
// has 5,000 items, 500 of them with one file each (60 MiB in all, one run's worth); half of those
// are titled as entries of the vault and get their file attached, the rest become new entries.
// The save's own cost is timed apart (a second save of the imported database), so that the
// import's time beyond it can be read off; memory is the process's peak resident size during the
// import, above what it held with the vault open. It runs on the vault twice: with a light key
// derivation (AES-KDF of 1,000 rounds), and with the one a new database gets (Argon2id as
// DatabaseConfig has it), whose own memory is the user's setting and does not grow with the
// export: its peak is printed with that memory and without it (a key derivation alone, measured in
// the same process after the import).
//
//     file_import_bench [runs]     (the median of the runs is printed; default 3)

#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_database.hpp"  // kdbxmill's benchmark database
#include "format/database_file.hpp"
#include "import/archive/export_archive.hpp"
#include "import/export/export_reader.hpp"
#include "import/file_import/file_import_run.hpp"
#include "store/atomic_write.hpp"
#include "vault/open/open_vault.hpp"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int item_count = 5000;
constexpr int file_every = 10;  // 500 files
constexpr std::size_t file_size = 62'914'560 / (item_count / file_every);  // 60 MiB in all

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "file_import_bench: %s\n", what.c_str());
    std::exit(1);
}

double ms_since(Clock::time_point& mark)
{
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
}

std::string random_bytes(std::mt19937_64& random, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, 8);
    }
    return bytes;
}

nlohmann::json export_item(int n, std::mt19937_64& random, std::vector<std::pair<std::string, std::string>>& files)
{
    const bool has_file = n % file_every == 0;
    // Every other item with a file is titled as an entry of the vault (one each), the rest not.
    const std::string title = has_file && n % (2 * file_every) == 0 ? "Entry " + std::to_string(n) : "Item " + std::to_string(n);
    nlohmann::json fields = nlohmann::json::array(
        {{{"title", "PIN"}, {"value", {{"concealed", std::to_string(random() % 10000)}}}},
         {{"title", "Account"}, {"value", {{"string", "ACC-" + std::to_string(n)}}}}});
    if (has_file) {
        const std::string id = "doc" + std::to_string(n);
        const std::string name = "scan-" + std::to_string(n) + ".pdf";
        fields.push_back({{"title", name}, {"value", {{"file", {{"documentId", id}, {"fileName", name},
                                                                 {"decryptedSize", file_size}}}}}});
        files.emplace_back("files/" + id + "__" + name, random_bytes(random, file_size));
    }
    return {{"uuid", "u" + std::to_string(n)},
            {"state", "active"},
            {"categoryUuid", "001"},
            {"createdAt", 1600000000 + n},
            {"updatedAt", 1700000000 + n},
            {"overview", {{"title", title}, {"url", "https://site" + std::to_string(n) + ".example"},
                          {"tags", {"imported", "batch"}}}},
            {"details", {{"loginFields", nlohmann::json::array({{{"designation", "username"}, {"value", "user" + std::to_string(n)}},
                                                               {{"designation", "password"}, {"value", "pw-" + std::to_string(random())}}})},
                         {"notesPlain", "Notes of item " + std::to_string(n)},
                         {"sections", nlohmann::json::array({{{"title", "More"}, {"fields", fields}}})}}}};
}

// The archive's size, and that of its export data.
std::pair<std::uint64_t, std::uint64_t> write_export(const std::filesystem::path& path)
{
    std::mt19937_64 random(48);
    nlohmann::json items = nlohmann::json::array();
    std::vector<std::pair<std::string, std::string>> files;
    for (int n = 0; n < item_count; ++n)
        items.push_back(export_item(n, random, files));
    const nlohmann::json vault = {{"items", items}};
    const std::string data = nlohmann::json{{"accounts", nlohmann::json::array({{{"vaults", nlohmann::json::array({vault})}}})}}.dump();
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr)
        die("cannot make the export");
    zip_file_add(zip, "export.data", zip_source_buffer(zip, data.data(), data.size(), 0), 0);
    for (const auto& [name, bytes] : files)
        zip_file_add(zip, name.c_str(), zip_source_buffer(zip, bytes.data(), bytes.size(), 0), 0);
    if (zip_close(zip) != 0)
        die("cannot write the export");
    return {std::filesystem::file_size(path), data.size()};
}

// The peak resident size since the last reset, and the reset itself (Linux's clear_refs).
long peak_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

enum Figure { Pick, Plan, Apply, Save, Beyond, Baseline, PickPeak, PlanPeak, Peak, SavePeak, KdfPeak, Attached,
              Imported, FigureCount };
constexpr const char* figure_names[FigureCount] = {
    "pick: archive opened, export data read and parsed (ms)", "plan and preview (ms)",
    "apply: lock, reload, plan, change, save (ms)", "a save of the imported database alone (ms)",
    "pick + plan + apply beyond the save (ms)", "resident with the vault open (MiB)",
    "peak resident during the pick (MiB)", "peak resident during the plan and preview (MiB)",
    "peak resident during the import (MiB)", "peak resident during the save alone (MiB)",
    "a key derivation alone, peak above resident (MiB)", "files attached", "entries made"};
using Figures = std::array<double, FigureCount>;

// One run, in the child process: answers the figures.
Figures run_once(const std::filesystem::path& database, const std::filesystem::path& archive_path)
{
    auto vault = vault::OpenVault::open(database, kdbxmill::bench::bench_key());
    if (!vault)
        die(vault.error().message());
    Figures f{};
    f[Baseline] = resident_kib() / 1024.0;
    reset_peak();
    auto mark = Clock::now();
    auto archive = imports::open_export_archive(archive_path);
    if (!archive)
        die(archive.error());
    std::vector<imports::ExportItem> items;
    {
        auto data = imports::read_export_member(*archive, "export.data", imports::max_export_data);
        if (!data)
            die(data.error());
        auto read = imports::read_1pux_export(data->span());
        if (!read)
            die(read.error().message());
        items = std::move(*read);
    }
    f[Pick] = ms_since(mark);
    f[PickPeak] = peak_kib() / 1024.0;
    auto preview = imports::plan_file_import(*vault, items, *archive);
    if (!preview)
        die(preview.error());
    f[Plan] = ms_since(mark);
    f[PlanPeak] = peak_kib() / 1024.0;
    auto report = imports::run_file_import(*vault, items, *archive);
    if (!report)
        die(report.error().message());
    f[Apply] = ms_since(mark);
    f[Peak] = peak_kib() / 1024.0;
    f[Attached] = report->attached;
    f[Imported] = static_cast<double>(report->imported.size());
    imports::drop_export_items(items);
    reset_peak();
    mark = Clock::now();
    if (!vault->save_file())
        die("the second save failed");
    f[Save] = ms_since(mark);
    f[SavePeak] = peak_kib() / 1024.0;
    f[Beyond] = f[Pick] + f[Plan] + f[Apply] - f[Save];
    {
        kdbxmill::DatabaseConfig config;
        config.kdf = vault->database().config.kdf;
        const kdbxmill::Database empty(config, kdbxmill::GroupId::new_v4(), kdbxmill::system_clock());
        std::vector<std::uint8_t> bytes;
        const long before = resident_kib();
        reset_peak();
        if (!empty.save(bytes, kdbxmill::bench::bench_key()))
            die("the key derivation alone failed");
        f[KdfPeak] = (peak_kib() - before) / 1024.0;
    }
    return f;
}

// One run in a process of its own (this program started again), so that nothing of the setup's
// memory counts: the figures come back through its standard output.
Figures run_in_child(const char* self, const std::filesystem::path& database, const std::filesystem::path& archive)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        die("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::execl("/proc/self/exe", self, "--run", database.c_str(), archive.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipe_fds[1]);
    Figures f{};
    std::size_t got = 0;
    while (got < sizeof f) {
        const ssize_t n = ::read(pipe_fds[0], reinterpret_cast<char*>(f.data()) + got, sizeof f - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != sizeof f || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("a run failed");
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--run") {
        const Figures f = run_once(argv[2], argv[3]);
        if (::write(STDOUT_FILENO, f.data(), sizeof f) != static_cast<ssize_t>(sizeof f))
            return 1;
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("file_import_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path database = dir / "Bench.kdbx";
    const std::filesystem::path archive = dir / "export.1pux";
    const auto [export_bytes, data_bytes] = write_export(archive);
    const double export_mib = export_bytes / 1048576.0;
    struct Derivation {
        const char* label;
        kdbxmill::KdfConfig kdf;
    };
    const Derivation derivations[] = {{"AES-KDF, 1000 rounds", kdbxmill::AesKdfConfig{1000}},
                                      {"the default key derivation (Argon2id)", kdbxmill::DatabaseConfig{}.kdf}};
    for (const Derivation& derivation : derivations) {
        std::vector<std::uint8_t> file;
        if (!kdbxmill::bench::build_database(derivation.kdf).save(file, kdbxmill::bench::bench_key()))
            die("cannot save the vault");
        std::vector<Figures> all;
        for (int run = 0; run < runs; ++run) {
            if (!store::write_atomic(database, file))
                die("cannot write the vault");
            all.push_back(run_in_child(argv[0], database, archive));
        }
        std::array<double, 3> load{};
        ::getloadavg(load.data(), 3);
        std::printf("\n%s: export of %d items, %d with a file of %zu bytes: %.1f MiB archive (%.1f MiB of export "
                    "data); vault of %d entries, %.1f MiB\n",
                    derivation.label, item_count, item_count / file_every, file_size, export_mib,
                    data_bytes / 1048576.0, kdbxmill::bench::entry_count, file.size() / 1048576.0);
        std::printf("median of %d runs, load average %.1f %.1f %.1f on %ld cores:\n", runs, load[0], load[1], load[2],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
        const auto median = [&](auto figure) {
            std::vector<double> values;
            for (const Figures& f : all)
                values.push_back(figure(f));
            std::ranges::sort(values);
            return values[values.size() / 2];
        };
        for (int k = 0; k < FigureCount; ++k)
            std::printf("  %-58s %9.1f\n", figure_names[k], median([&](const Figures& f) { return f[static_cast<std::size_t>(k)]; }));
        std::printf("  %-58s %9.2f\n", "peak above the open vault / the export's size",
                    median([](const Figures& f) { return f[Peak] - f[Baseline]; }) / export_mib);
        std::printf("  %-58s %9.2f\n", "the same less a key derivation's own peak",
                    median([](const Figures& f) { return f[Peak] - f[Baseline] - f[KdfPeak]; }) / export_mib);
        std::printf("  %-58s %9.2f\n", "peak resident / the export's size", median([](const Figures& f) { return f[Peak]; }) / export_mib);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
