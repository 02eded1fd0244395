// Times what the front-end asks of an open vault on every keystroke and list change: one search,
// one title sort of all entries, one entry view, on the benchmark database (10,000 entries in 50
// groups, 3 history versions each, custom fields, one attachment per 100 entries) saved to a file
// and opened from it as the vault opens it, so that the entries lie in memory as a user's do.
// Single-threaded; run a Release build.
//
//     vault_read_bench [runs]     (the median and the fastest of the runs are printed; default 21)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "bench_database.hpp"
#include "db/types/database.hpp"
#include "store/atomic_write.hpp"
#include "vault/view/entry_summary.hpp"
#include "vault/view/entry_view.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/search/search.hpp"
#include "vault/search/search_index.hpp"

namespace {

using namespace kdbxmill;
using namespace tarnwick::vault;
using Clock = std::chrono::steady_clock;

// The id of the benchmark entry with this number ("Entry <n>").
EntryId entry_numbered(const Database& db, int n)
{
    const std::string title = "Entry " + std::to_string(n);
    for (const auto& [id, entry] : db.entries)
        if (entry.get("Title") == title)
            return id;
    std::abort();
}

struct Figures {
    double median_us;
    double fastest_us;
};

// Each run repeats the work `repeat` times, so short operations are timed over a measurable span.
Figures time_runs(int runs, int repeat, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < repeat; ++i)
            work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeat);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

void print(const std::string& what, Figures f, double target_us)
{
    std::printf("%-46s median %9.1f us   fastest %9.1f us", what.c_str(), f.median_us, f.fastest_us);
    if (target_us > 0)
        std::printf("   target %6.0f us%s", target_us, f.median_us <= target_us ? "" : "   OVER");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vault_read_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "Bench.kdbx";
    {
        std::vector<std::uint8_t> file;
        if (!kdbxmill::bench::build_database().save(file, kdbxmill::bench::bench_key()) ||
            !tarnwick::store::write_atomic(path, file))
            return 1;
    }
    auto vault = OpenVault::open(path, kdbxmill::bench::bench_key());
    std::filesystem::remove_all(dir);
    if (!vault) {
        std::fprintf(stderr, "vault_read_bench: %s\n", vault.error().message().c_str());
        return 1;
    }
    const Database& db = vault->database();
    std::vector<EntryId> ids;
    for (const auto& node : db.entries)
        ids.push_back(node.first);
    const Timestamp now = Timestamp::now();

    // From a rare word to one that every entry holds, where building the rows is most of the work.
    const char* const queries[] = {"site4242.", "zzz", "user42", "SITE42", "entry 4", "e", "Example"};
    std::size_t sink = 0;
    // The first search after an open, a change or a reload walks the entries (and builds the
    // vault's index); the searches after it, one per keystroke, read the index.
    for (const char* query : queries) {
        const std::size_t rows = search_entries(db, query, now).size();
        print(fmt::format("search \"{}\" ({} rows), walk", query, rows),
              time_runs(runs, 1, [&] { sink += search_entries(db, query, now).size(); }), 5000);
    }
    print("index built", time_runs(runs, 1, [&] { sink += SearchIndex(db).rows().size(); }), 0);
    const SearchIndex& index = vault->search_index().get(db);
    // What a caller reads of each row: a reference to its summary and the expired flag.
    const auto read_hits = [&](const char* query) {
        const SummaryRows hits = search_hits(index, query, now);
        std::size_t read = 0;
        for (std::size_t i = 0; i < hits.size(); ++i)
            read += hits.summary(i).title.size() + (hits.expired(i) ? 1 : 0);
        return read + hits.size();
    };
    for (const char* query : queries) {
        const std::size_t rows = search_hits(index, query, now).size();
        print(fmt::format("search \"{}\" ({} rows), index", query, rows),
              time_runs(runs, 1, [&] { sink += read_hits(query); }), 5000);
    }
    for (const char* query : {"e", "Example"}) {
        const std::size_t rows = search_entries(db, query, now, &index).size();
        print(fmt::format("search \"{}\" ({} rows), index, rows copied", query, rows),
              time_runs(runs, 1, [&] { sink += search_entries(db, query, now, &index).size(); }), 0);
    }

    std::vector<EntrySummary> all;
    for (const EntryId id : ids)
        all.push_back(entry_summary(EntryRef(db, id), now));
    print("summaries of all entries (no target)", time_runs(runs, 1, [&] {
              std::vector<EntrySummary> rows;
              rows.reserve(ids.size());
              for (const EntryId id : ids)
                  rows.push_back(entry_summary(EntryRef(db, id), now));
              sink += rows.size();
          }),
          0);
    // Each run sorts a fresh copy of the rows in walk order; the copy is made outside the timing.
    std::vector<std::vector<EntrySummary>> copies(static_cast<std::size_t>(runs), all);
    std::size_t next_copy = 0;
    print("title sort of all entries", time_runs(runs, 1, [&] { sort_summaries_by_title(copies[next_copy++]); }),
          10000);

    const EntryRef with_attachment(db, entry_numbered(db, 4200));
    print("entry_view (history, attachment)", time_runs(runs, 1000, [&] {
              sink += entry_view(with_attachment).fields.size();
          }),
          20);
    print("entry_view of a history version", time_runs(runs, 1000, [&] {
              sink += entry_view(EntryRef(db, ids[4201 % ids.size()], EntryVersion::history(1))).fields.size();
          }),
          20);
    return sink == 0 ? 1 : 0;
}
