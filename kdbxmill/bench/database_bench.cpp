// Opens and saves a database of 10,000 entries (3 history versions each, custom fields, one
// attachment per 100 entries) with a light KDF, and runs keepassxc-cli ls -R on the same file.
// Each step runs in a process of its own (this program started again in another mode), so its
// peak resident memory is its own; the parse and save times are measured inside it, the peer's as
// wall time.
//
//     database_bench [runs]     (the median of the runs is printed; default 5)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "format/database_file.hpp"

namespace {

using namespace kdbxmill;
using namespace kdbxmill::bench;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The modes each run as a process of their own, so that each peak is that work's alone.
int build_and_save(const std::string& path)
{
    const Database db = build_database();
    Bytes file;
    const auto start = Clock::now();
    if (!db.save(file, bench_key()))
        return 1;
    std::printf("%f %zu\n", seconds_since(start), db.attachments.size());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    return 0;
}

int open_file(const std::string& path)
{
    const Bytes file = read_file(path);
    const auto start = Clock::now();
    const auto db = Database::parse(file, bench_key());
    if (!db || db->entries.size() != entry_count)
        return 1;
    std::printf("%f\n", seconds_since(start));
    return 0;
}

int open_and_save(const std::string& path)
{
    const auto db = Database::parse(read_file(path), bench_key());
    if (!db)
        return 1;
    Bytes out;
    const auto start = Clock::now();
    if (!db->save(out, bench_key()))
        return 1;
    std::printf("%f\n", seconds_since(start));
    return 0;
}

struct ChildRun {
    double seconds = 0;  // as the child measured it, or its wall time when it printed none
    long peak_kib = 0;
    bool ok = false;
    std::string out;
};

// Runs a program with the text on its standard input; the driver itself stays small, so the
// child's peak resident memory counts only what the child did.
ChildRun run(const std::vector<std::string>& argv, const std::string& input = {})
{
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0)
        return {};
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        close(in_pipe[1]);
        close(out_pipe[0]);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    (void)!write(in_pipe[1], input.data(), input.size());
    close(in_pipe[1]);
    ChildRun result;
    char buffer[4096];
    for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, static_cast<std::size_t>(n));
    close(out_pipe[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.seconds = seconds_since(start);
    result.peak_kib = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// A child's own figure replaces the wall time when it printed one.
ChildRun timed_run(const std::vector<std::string>& argv, const std::string& input = {}, bool own_time = true)
{
    ChildRun r = run(argv, input);
    if (own_time && r.ok)
        r.seconds = std::atof(r.out.c_str());
    return r;
}

// The median run by time.
ChildRun median_of(std::vector<ChildRun> results)
{
    std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return results[results.size() / 2];
}

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print_run(const char* what, const ChildRun& r)
{
    std::printf("%-32s %8.3f s   peak %7ld KiB%s\n", what, r.seconds, r.peak_kib, r.ok ? "" : "   FAILED");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--save")
        return build_and_save(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--open")
        return open_file(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--resave")
        return open_and_save(argv[2]);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kdbxmill-bench-" + std::to_string(getpid()) + ".kdbx")).string();

    // The steps take turns, round after round, so that a machine whose speed drifts (a shared
    // virtual machine) slows each of them alike; the ratios are taken within each round.
    const std::vector<std::string> peer_command{"env", "QT_QPA_PLATFORM=offscreen", "keepassxc-cli", "ls", "-R", "-q", path};
    std::vector<ChildRun> saves, opens, resaves, peers;
    std::vector<double> time_ratios, save_ratios;
    for (int i = 0; i < runs; ++i) {
        saves.push_back(timed_run({self, "--save", path}));
        opens.push_back(timed_run({self, "--open", path}));
        resaves.push_back(timed_run({self, "--resave", path}));
        peers.push_back(timed_run(peer_command, std::string(password) + "\n", false));
        if (opens.back().ok && peers.back().ok)
            time_ratios.push_back(opens.back().seconds / peers.back().seconds);
        if (opens.back().ok && resaves.back().ok)
            save_ratios.push_back(resaves.back().seconds / opens.back().seconds);
    }
    const ChildRun save = median_of(saves);
    const ChildRun open = median_of(opens);
    const ChildRun resave = median_of(resaves);
    const ChildRun peer = median_of(peers);
    const auto file_size = std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
    if (!std::getenv("KDBXMILL_BENCH_KEEP"))
        std::filesystem::remove(path);

    std::printf("database: %d entries, 3 history versions each, 7 fields each, %s attachments of 16 KiB, "
                "file %ju bytes, AES-KDF 1000 rounds; median of %d rounds, each step in a process of its own\n",
                entry_count, save.out.empty() ? "?" : save.out.substr(save.out.find(' ') + 1, 3).c_str(),
                static_cast<std::uintmax_t>(file_size), runs);
    print_run("build and save (save time)", save);
    print_run("open (parse time)", open);
    print_run("open, then save (save time)", resave);
    print_run("keepassxc-cli ls -R (wall time)", peer);
    if (!time_ratios.empty())
        std::printf("open / keepassxc-cli ls -R, median of the rounds' ratios: time %.2fx, peak memory %.2fx\n",
                    median_of(time_ratios), static_cast<double>(open.peak_kib) / static_cast<double>(peer.peak_kib));
    if (!save_ratios.empty())
        std::printf("save / open, median of the rounds' ratios: %.2fx\n", median_of(save_ratios));
    return save.ok && open.ok && resave.ok ? 0 : 1;
}
