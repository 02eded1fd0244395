// Times what the front-end asks of an open vault on every keystroke and list change: one search,
// one title sort of all entries, one entry view. The database has 10,000 entries in 50 groups,
// 3 history versions each, custom fields, one attachment per 100 entries (the shape of
// kdbxmill's database_bench). Single-threaded; run a Release build.
//
//     vault_read_bench [runs]     (the median and the fastest of the runs are printed; default 21)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/types/database.hpp"
#include "vault/entry_summary.hpp"
#include "vault/entry_view.hpp"
#include "vault/search.hpp"

namespace {

using namespace kdbxmill;
using namespace tarnwick::vault;
using Clock = std::chrono::steady_clock;

constexpr int entry_count = 10000;

void fill_entry(const EntryMut& entry, int n, int version)
{
    const std::string tag = std::to_string(n) + "." + std::to_string(version);
    entry->fields.insert_or_assign("Title", Value::make_unprotected("Entry " + std::to_string(n)));
    entry->fields.insert_or_assign("UserName", Value::make_unprotected("user" + std::to_string(n) + "@example.com"));
    entry->fields.insert_or_assign("Password", Value::make_protected(SecretText("pw-" + tag + "-Kx9!qZ")));
    entry->fields.insert_or_assign("URL", Value::make_unprotected("https://site" + std::to_string(n) + ".example/login"));
    entry->fields.insert_or_assign("Notes", Value::make_unprotected("Notes of entry " + tag + "\nsecond line"));
    entry->fields.insert_or_assign("Security question", Value::make_protected(SecretText("answer " + tag)));
    entry->fields.insert_or_assign("Account number", Value::make_unprotected("NL00BANK" + tag));
    entry->tags = {"bench", "group" + std::to_string(n % 50)};
}

Database build_database(std::vector<EntryId>& ids)
{
    Database db(DatabaseConfig{}, GroupId::new_v4());
    db.root_group_mut()->name = "Root";
    std::vector<GroupId> groups;
    for (int g = 0; g < 50; ++g) {
        const GroupMut group = db.root_group_mut().add_group();
        group->name = "Group " + std::to_string(g);
        groups.push_back(group.id());
    }
    for (int n = 0; n < entry_count; ++n) {
        const EntryMut entry = GroupMut(db, groups[static_cast<std::size_t>(n % 50)]).add_entry();
        fill_entry(entry, n, 0);
        for (int version = 1; version <= 3; ++version)
            fill_entry(entry.push_history().as_mut(), n, version);
        if (n % 100 == 0)
            entry.add_attachment("file" + std::to_string(n) + ".bin",
                                 AttachmentData::make_plain(std::vector<std::uint8_t>(16 * 1024, 7)));
        ids.push_back(entry.id());
    }
    return db;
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
    std::vector<EntryId> ids;
    const Database db = build_database(ids);
    const Timestamp now = Timestamp::now();

    // From a rare word to one that every entry holds, where building the rows is most of the work.
    const char* const queries[] = {"site4242.", "zzz", "user42", "SITE42", "entry 4", "e", "Example"};
    std::size_t sink = 0;
    for (const char* query : queries) {
        const std::size_t rows = search_entries(db, query, now).size();
        print(fmt::format("search \"{}\" ({} rows)", query, rows),
              time_runs(runs, 1, [&] { sink += search_entries(db, query, now).size(); }), 5000);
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

    const EntryRef with_attachment(db, ids[4200]);
    print("entry_view (history, attachment)", time_runs(runs, 1000, [&] {
              sink += entry_view(with_attachment).fields.size();
          }),
          20);
    print("entry_view of a history version", time_runs(runs, 1000, [&] {
              sink += entry_view(EntryRef(db, ids[4201], EntryVersion::history(1))).fields.size();
          }),
          20);
    return sink == 0 ? 1 : 0;
}
