// Two computers that sync at the same time: each has its own directory, sync state and open
// vault, and two threads run random additions, edits and passes of both at once against one real
// WebDAV server, Apache mod_dav and then nginx's WebDAV module (which ignores If-Match on MOVE).
// Then both pass until quiet. Every entry either side added must be on both sides and in the
// server's file, and both sides must hold the same entries.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "support/apache_server.hpp"
#include "support/manual_clock.hpp"
#include "support/nginx_server.hpp"
#include "support/sync_computer.hpp"
#include "support/vault_files.hpp"
#include "support/webdav_clients.hpp"

namespace tarnwick::sync {
namespace {

using kdbxmill::Database;
using kdbxmill::EntryId;
using testing::outcome_name;
using testing::SyncComputer;
using testing::TickingClock;

// A longer soak sets TARNWICK_RACE_RUNS; the default keeps the file within two minutes on a loaded
// machine.
int runs_per_server()
{
    const char* text = std::getenv("TARNWICK_RACE_RUNS");
    const int runs = text ? std::atoi(text) : 0;
    return runs > 0 ? runs : 2;
}
constexpr int steps_per_run = 300;  // both threads together
// Passes of both until both find nothing to do, a pause between rounds: a version read within the
// second of its file's last change is compared by bytes again, so quiet comes a second after the
// last upload.
constexpr int settling_rounds = 16;
constexpr auto settling_pause = std::chrono::milliseconds(250);

// Title of every entry.
using Contents = std::map<EntryId, std::string>;

Contents contents_of(const Database& db)
{
    Contents out;
    for (const auto& [id, entry] : db.entries)
        out[id] = std::string(entry.get("Title").value_or(""));
    return out;
}

Contents contents(SyncComputer& computer)
{
    Contents out;
    computer.read([&](const Database& db) { out = contents_of(db); });
    return out;
}

// What one thread did to its computer: the entries it added, and the outcomes of its passes.
struct Side {
    std::vector<EntryId> added;
    std::map<std::string, int> outcomes;
};

void run_side(SyncComputer& computer, std::string_view who, unsigned seed, int steps, Side& side)
{
    std::mt19937 random(seed);
    int serial = 0;
    for (int step = 0; step < steps; ++step) {
        const int roll = std::uniform_int_distribution<int>(0, 9)(random);
        if (roll < 4) {
            computer.change([&](Database& db) {
                const auto entry = db.group_mut(testing::work_group(db))->add_entry();
                entry->fields.insert_or_assign("Title",
                                               kdbxmill::Value::make_unprotected(fmt::format("{} {}", who, ++serial)));
                side.added.push_back(entry.id());
            });
        } else if (roll < 7) {
            computer.change([&](Database& db) {
                std::vector<EntryId> ids;
                for (const auto& [id, entry] : db.entries)
                    ids.push_back(id);
                const EntryId target = ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
                const auto guard = db.entry_mut(target)->push_history();
                guard->fields.insert_or_assign(
                    "Title", kdbxmill::Value::make_unprotected(fmt::format("{} edit {}", who, ++serial)));
                guard->times.last_modification = kdbxmill::Times::now(db.clock());
            });
        } else {
            ++side.outcomes[outcome_name(computer.sync())];
        }
    }
}

struct RunReport {
    int added = 0;
    int missing_on_a = 0;
    int missing_on_b = 0;
    int missing_on_server = 0;
    bool same_on_both = false;
    bool quiet = false;
    std::map<std::string, int> outcomes;
};

template <class Server>
RunReport race_once(const Server& server, int run, const TickingClock& clock)
{
    const std::string name = fmt::format("Race{}.kdbx", run);
    SyncComputer a(server.url(name), server.ca_file(), 3, clock);
    SyncComputer b(server.url(name), server.ca_file(), 3, clock);
    testing::write_database(a.database(), testing::small_database("Seed", clock));
    a.open();
    EXPECT_EQ(outcome_name(a.sync()), "Uploaded");
    EXPECT_EQ(outcome_name(b.sync()), "Downloaded");
    b.open();

    Side on_a;
    Side on_b;
    {
        const unsigned seed = 20250301u + static_cast<unsigned>(run) * 2;
        std::jthread first([&] { run_side(a, "a", seed, steps_per_run / 2, on_a); });
        std::jthread second([&] { run_side(b, "b", seed + 1, steps_per_run / 2, on_b); });
    }

    RunReport report;
    for (const Side* side : {&on_a, &on_b})
        for (const auto& [outcome, count] : side->outcomes)
            report.outcomes[outcome] += count;
    for (int round = 0; round < settling_rounds && !report.quiet; ++round) {
        if (round > 0)
            std::this_thread::sleep_for(settling_pause);
        const std::string first = outcome_name(a.sync());
        const std::string second = outcome_name(b.sync());
        ++report.outcomes["settling " + first];
        ++report.outcomes["settling " + second];
        report.quiet = first == "NoOp" && second == "NoOp";
    }

    const Contents final_a = contents(a);
    const Contents final_b = contents(b);
    const auto on_server = testing::read_database(server.folder() / name);
    const Contents final_server = on_server ? contents_of(*on_server) : Contents{};
    report.same_on_both = final_a == final_b && final_a == final_server;
    for (const Side* side : {&on_a, &on_b}) {
        for (const EntryId id : side->added) {
            ++report.added;
            report.missing_on_a += final_a.contains(id) ? 0 : 1;
            report.missing_on_b += final_b.contains(id) ? 0 : 1;
            report.missing_on_server += final_server.contains(id) ? 0 : 1;
        }
    }
    return report;
}

template <class Server>
void race(const Server& server, std::string_view server_name)
{
    const auto started = std::chrono::steady_clock::now();
    const TickingClock clock(kdbxmill::Timestamp::now().unix_seconds());
    int lossy_runs = 0;
    std::map<std::string, int> outcomes;
    const int runs = runs_per_server();
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(fmt::format("{} run {}", server_name, run));
        const RunReport report = race_once(server, run, clock);
        const int missing = report.missing_on_a + report.missing_on_b + report.missing_on_server;
        lossy_runs += missing > 0 ? 1 : 0;
        for (const auto& [outcome, count] : report.outcomes)
            outcomes[outcome] += count;
        std::cout << fmt::format("race {} run {}: {} added, missing {} on a, {} on b, {} on the server{}{}\n",
                                 server_name, run, report.added, report.missing_on_a, report.missing_on_b,
                                 report.missing_on_server, report.same_on_both ? "" : ", the sides differ",
                                 report.quiet ? "" : ", never quiet");
        EXPECT_EQ(missing, 0);
        EXPECT_TRUE(report.same_on_both);
        EXPECT_TRUE(report.quiet);
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << fmt::format("race {}: {} of {} runs of {} steps lost entries, {:.1f} s\n", server_name, lossy_runs,
                             runs, steps_per_run, seconds);
    for (const auto& [outcome, count] : outcomes)
        std::cout << fmt::format("race {}: {} {}\n", server_name, count, outcome);
}

TEST(SyncRace, TwoComputersSyncingAtOnceThroughApacheLoseNothing)
{
    const testing::ApacheServer apache(std::vector<testing::ApacheUser>{{"anna", "secret"}});
    race(apache, "apache");
}

TEST(SyncRace, TwoComputersSyncingAtOnceThroughNginxLoseNothing)
{
    if (!testing::has_nginx())
        GTEST_SKIP() << "nginx is not installed";
    const testing::NginxServer nginx(testing::ApacheUser{"anna", "secret"});
    race(nginx, "nginx");
}

}  // namespace
}  // namespace tarnwick::sync
