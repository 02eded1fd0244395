// Opens and saves two files of 10,000 entries (3 history versions each, custom fields, one
// attachment per 100 entries) whole-process, beside keepassxc-cli doing the same in the same run:
// - our own KDBX 4 file (AES-KDF 1000 rounds);
// - a KDBX 3.1 file that keepassxc-cli wrote: `keepassxc-cli import` of the same database as an
//   XML export (its key derivation as `-t 100` sets it, the least the peer allows).
// Each step runs in a process of its own (this program started again in another mode), so its
// peak resident memory is its own. Opens are timed whole-process (start, read, parse, teardown,
// exit) against `keepassxc-cli ls -R`; the save step is `Database::save` after a one-entry edit,
// timed inside the process, against `keepassxc-cli edit` of one title less the peer's own open
// (its `ls -R` of the same round).
//
//     database_bench [runs]     (the median of the runs is printed; default 5)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "bench_export.hpp"
#include "format/database_file.hpp"

namespace {

using namespace kdbxmill;
using namespace kdbxmill::bench;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Into one buffer of the file's size, as the program reads a database: the open's figure then
// carries no copying of the bench's own.
Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

bool write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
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
    if (!db.save(file, bench_key()))
        return 1;
    return write_file(path, file) ? 0 : 1;
}

int write_export(const std::string& path)
{
    std::ofstream(path) << export_xml();
    return 0;
}

// Prints the parse time; the process's own wall time is the figure compared.
int open_file(const std::string& path)
{
    const Bytes file = read_file(path);
    const auto start = Clock::now();
    const auto db = Database::parse(file, bench_key(), kdbxmill::system_clock());
    if (!db || db->entries.size() != entry_count)
        return 1;
    std::printf("%f\n", seconds_since(start));
    return 0;
}

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One title changed, then the save step timed, and the processor time the calling thread spent
// in it (what the step takes on an idle machine, where the deflate threads keep up with it).
int edit_and_save(const std::string& path)
{
    auto db = Database::parse(read_file(path), bench_key(), kdbxmill::system_clock());
    if (!db)
        return 1;
    db->config.version = DatabaseVersion::kdb4(1);
    const EntryId id = db->entries.begin()->first;
    (*db->entry_mut(id))->fields.insert_or_assign("Title", Value::make_unprotected("Renamed"));
    Bytes out;
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_seconds();
    if (!db->save(out, bench_key()))
        return 1;
    std::printf("%f %f\n", seconds_since(start), thread_cpu_seconds() - cpu_start);
    return 0;
}

struct ChildRun {
    double wall = 0;   // the whole process
    double cpu = 0;    // its processor time, user and system, all threads
    double inner = 0;  // as the child measured its step, when it printed it
    double inner_cpu = 0;
    long peak_kib = 0;
    bool ok = false;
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
        if (!std::freopen("/dev/null", "w", stderr))
            _exit(126);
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
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(out_pipe[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildRun result;
    result.wall = seconds_since(start);
    std::sscanf(out.c_str(), "%lf %lf", &result.inner, &result.inner_cpu);
    result.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    result.peak_kib = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Series {
    std::vector<double> wall, cpu, inner, inner_cpu, peak;
    bool ok = true;
    void add(const ChildRun& r)
    {
        ok = ok && r.ok;
        wall.push_back(r.wall);
        cpu.push_back(r.cpu);
        inner.push_back(r.inner);
        inner_cpu.push_back(r.inner_cpu);
        peak.push_back(static_cast<double>(r.peak_kib));
    }
};

const std::vector<std::string> peer_env{"env", "QT_QPA_PLATFORM=offscreen", "keepassxc-cli"};

std::vector<std::string> peer(std::vector<std::string> args)
{
    args.insert(args.begin(), peer_env.begin(), peer_env.end());
    return args;
}

struct FileFigures {
    Series open, peer_open, save, peer_edit;
    std::vector<double> open_ratio, save_ratio;
};

// One round on one file: our open and the peer's, our edit and save and the peer's (on a copy).
void round(const std::string& self, const std::string& path, const std::string& scratch, FileFigures& f)
{
    const std::string pw = std::string(password) + "\n";
    const ChildRun open = run({self, "--open", path});
    const ChildRun peer_open = run(peer({"ls", "-R", "-q", path}), pw);
    const ChildRun save = run({self, "--edit-save", path});
    std::filesystem::copy_file(path, scratch, std::filesystem::copy_options::overwrite_existing);
    const ChildRun peer_edit = run(peer({"edit", "-q", "-t", "Renamed", scratch, "Group 0/Entry 0"}), pw);
    f.open.add(open);
    f.peer_open.add(peer_open);
    f.save.add(save);
    f.peer_edit.add(peer_edit);
    f.open_ratio.push_back(open.wall / peer_open.wall);
    f.save_ratio.push_back(save.inner / std::max(1e-3, peer_edit.wall - peer_open.wall));
}

void print_line(const char* what, double seconds, double peak_kib, bool ok = true)
{
    std::printf("  %-44s %8.3f s   peak %7.0f KiB%s\n", what, seconds, peak_kib, ok ? "" : "   FAILED");
}

void print_file(const char* label, const std::string& path, const FileFigures& f)
{
    std::printf("\n%s: %ju bytes\n", label, static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
    const double open_peak = median(f.open.peak);
    const double save_peak = median(f.save.peak);
    const double peer_open = median(f.peer_open.wall);
    const double peer_edit = median(f.peer_edit.wall);
    print_line("open, whole process", median(f.open.wall), open_peak, f.open.ok);
    print_line("  of which Database::parse", median(f.open.inner), open_peak, f.open.ok);
    print_line("keepassxc-cli ls -R, whole process", peer_open, median(f.peer_open.peak), f.peer_open.ok);
    std::printf("  processor time, user and system: open %.3f s, keepassxc-cli ls -R %.3f s\n", median(f.open.cpu),
                median(f.peer_open.cpu));
    print_line("open, edit one title, save: the save step", median(f.save.inner), save_peak, f.save.ok);
    std::printf("    of which processor time on the saving thread %.3f s\n", median(f.save.inner_cpu));
    print_line("keepassxc-cli edit -t, whole process", peer_edit, median(f.peer_edit.peak), f.peer_edit.ok);
    print_line("  less its open (its ls -R)", peer_edit - peer_open, median(f.peer_edit.peak));
    std::printf("  open / keepassxc-cli:  time %.2fx (median of the rounds' ratios), peak memory %.2fx\n",
                median(f.open_ratio), open_peak / median(f.peer_open.peak));
    std::printf("  save / keepassxc-cli:  save step %.2fx (median of the rounds' ratios), peak memory %.2fx\n",
                median(f.save_ratio), save_peak / median(f.peer_edit.peak));
    std::printf("  save peak / open peak: %.2fx\n", save_peak / open_peak);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--save")
        return build_and_save(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--export")
        return write_export(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--open")
        return open_file(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--edit-save")
        return edit_and_save(argv[2]);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const auto dir = std::filesystem::temp_directory_path() / ("kdbxmill-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string ours = (dir / "ours.kdbx").string();
    const std::string xml = (dir / "export.xml").string();
    const std::string theirs = (dir / "keepassxc.kdbx").string();
    const std::string scratch = (dir / "scratch.kdbx").string();
    const std::string pw = std::string(password) + "\n";
    const bool made = run({self, "--save", ours}).ok && run({self, "--export", xml}).ok &&
                      run(peer({"import", "-q", "-p", "-t", "100", xml, theirs}), pw + pw).ok;
    if (!made) {
        std::fprintf(stderr, "database_bench: cannot make the files\n");
        return 1;
    }

    // The steps take turns, round after round, so that a machine whose speed drifts (a shared
    // virtual machine) slows each of them alike; the ratios are taken within each round.
    FileFigures ours_figures, theirs_figures;
    for (int i = 0; i < runs; ++i) {
        round(self, ours, scratch, ours_figures);
        round(self, theirs, scratch, theirs_figures);
    }
    std::printf("database: %d entries in 50 groups, 3 history versions each, 7 fields each, 100 attachments of "
                "16 KiB; median of %d rounds, each step a process of its own\n",
                entry_count, runs);
    print_file("our KDBX 4 file (AES-KDF 1000 rounds)", ours, ours_figures);
    print_file("keepassxc-cli's KDBX 3.1 file (import, AES-KDF as -t 100 sets it)", theirs, theirs_figures);
    if (!std::getenv("KDBXMILL_BENCH_KEEP"))
        std::filesystem::remove_all(dir);
    else
        std::printf("\nfiles kept in %s\n", dir.c_str());
    const bool ok = ours_figures.open.ok && ours_figures.save.ok && theirs_figures.open.ok && theirs_figures.save.ok;
    return ok ? 0 : 1;
}
