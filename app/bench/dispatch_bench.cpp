// Command round trips in process (decode, the runtime's task and blocking pool, body, encode) and
// the decoding of a 1 MiB JSON argument: median and 99th percentile over many calls.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "commands/command_table.hpp"
#include "dispatch/arguments.hpp"
#include "dispatch/dispatcher.hpp"
#include "json/json_reader.hpp"
#include "round_trip.hpp"
#include "runtime/runtime.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarnwick;
using app::bench::Clock;
using app::bench::report;

// The name must be a row of the command table, since the result of find is dereferenced to choose
// the label. The run kind changes only that label: both kinds are timed the same way by
// round_trips, after its 200 untimed calls.
void bench_round_trip(app::AppHandle& handle, const std::string& name, std::string_view args, int calls)
{
    report(fmt::format("{} round trip ({})", name,
                       app::command_table().find(name)->run == app::RunKind::Handler ? "handler" : "blocking pool"),
           app::bench::round_trips(handle, name, args, calls));
}

// A megabyte of the kind of JSON the page sends: one long text, or many small records.
std::string one_long_text()
{
    // The filler alone is 1 MiB, so the document is 1,048,576 + 10 + 2 = 1,048,588 bytes with what
    // stands before and after it.
    return R"({"text": ")" + std::string(1 << 20, 'x') + R"("})";
}

std::string many_records()
{
    std::string json = R"({"spec": {"length": 20}, "rows": [)";
    // The size is tested before each record is added, so the text stops with the first record that
    // reaches or passes 1 MiB.
    while (json.size() < (1 << 20))
        json += R"({"id": "3f2c5e0a-9b1d-4c7e-8f6a-2d4b1e9c7a05", "title": "An entry", "n": 12345, "ok": true},)";
    // Each record ends in a comma, and JSON allows none after the last one, so the closing bracket
    // overwrites it. This needs at least one record, or it would replace the opening bracket.
    json.back() = ']';
    return json + "}";
}

// Times decode_arguments alone on the calling thread, without dispatcher or runtime. The command
// must be in the table, whose row supplies the argument description to decode against.
void bench_decode(std::string_view what, const std::string& json, std::string_view command, int calls)
{
    const app::CommandRow& command_row = *app::command_table().find(command);
    // Built once before the loop, so that preparing the body is in no sample.
    const app::RequestBody body{app::RequestBody::Kind::Json, kdbxmill::SecretBytes(std::string_view(json))};
    std::vector<Clock::duration> samples;
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        auto args = app::decode_arguments(command_row.name, command_row.args, body);
        // The sample is taken while the decoded arguments are still alive; checking and freeing
        // them falls outside the measured time.
        samples.push_back(Clock::now() - start);
        if (!args)
            std::abort();
    }
    report(what, std::move(samples));
}

}  // namespace

// Optional arguments: the number of round trips (10,000) and of 1 MiB decodes (1,000).
int main(int argc, char** argv)
{
    // The order of these locals matters: they are destroyed in reverse, so the handle goes before
    // the shell and executor it was given, and the executor before its runtime.
    tarnwick::testing::TempDir dir;
    runtime::Runtime runtime(2);
    app::RuntimeExecutor executor(runtime);
    app::testing::RecordingShell shell;
    app::AppHandle handle(shell, executor);
    config::Config config;
    // Entries db0.kdbx to db9.kdbx exist in the configuration only; no such file is written, and
    // no vault is opened for these calls.
    for (int i = 0; i < 10; ++i)
        config.database.push_back(config::DatabaseEntry{.path = dir / fmt::format("db{}.kdbx", i)});
    (void)handle.states().manage(std::make_shared<app::AppState>(app::AppStateInputs{
        .config_path = dir / "config.toml", .sync_dir = dir / "sync", .config = std::move(config)}));

    const int calls = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int decodes = argc > 2 ? std::atoi(argv[2]) : 1'000;
    bench_round_trip(handle, "vault_status", "{}", calls);
    bench_round_trip(handle, "recent_databases", "{}", calls);
    bench_round_trip(handle, "config_get", "{}", calls);
    bench_round_trip(handle, "app_info", "{}", calls);
    bench_round_trip(handle, "generate_password", R"({"spec": {}})", calls);
    bench_decode("decode 1 MiB: one text argument", one_long_text(), "copy_text", decodes);
    bench_decode("decode 1 MiB: many small records beside the argument", many_records(), "generate_password", decodes);
    return 0;
}
