// A save stopped dead at any point loses nothing: a child process runs one change and is killed
// (SIGKILL, sent to itself from the fault hook) just before its n-th file operation, for every n
// until the change runs to its end. After each, the database opens with its old or its new
// contents, every backup copy opens, and nothing else is left but temporary ".tmp" files.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "support/fault_plan.hpp"
#include "support/open_vault_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "store/side_copies.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::vault {
namespace {

using system::FileOp;

constexpr std::string_view older_backup = "Passwords.backup-20240101T000000.000Z.kdbx";

const char* op_name(FileOp op)
{
    static constexpr const char* names[] = {
        "open", "read", "write", "sync", "set mode", "lock", "rename", "rename (no replace)", "hard link",
        "remove", "status", "link status", "read link", "make directory", "list directory", "current directory",
    };
    return names[static_cast<int>(op)];
}

struct Outcome {
    bool finished = false;   // the change ran to its end
    std::string stopped_at;  // the operation it was killed before
};

// Runs the change in a child that kills itself before its `step`-th file operation.
Outcome run_child(const std::filesystem::path& database, int step, bool hard_links)
{
    int report[2];
    if (::pipe(report) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        auto vault = OpenVault::open(database, testing::password_key()).value();
        vault.set_backups_to_keep(1);
        testing::FaultPlan plan;
        int calls = 0;
        plan.before_each([&](const system::FileCall& call) -> std::optional<int> {
            if (++calls == step) {
                const std::string where = fmt::format("{} {}", op_name(call.op), call.path.filename().string());
                (void)::write(report[1], where.data(), where.size());
                ::raise(SIGKILL);
            }
            if (!hard_links && call.op == FileOp::HardLink && call.path == database)
                return EXDEV;
            return std::nullopt;
        });
        vault::OpenVaultProbe::seams(vault).files = &plan.ops();
        const auto changed = with_change(vault, [](kdbxmill::Database& db) {
            testing::set_first_title(db, "New");
            return kdbxmill::Result<void, VaultError>{};
        });
        ::_exit(changed ? 0 : 1);
    }
    ::close(report[1]);
    Outcome outcome;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        outcome.stopped_at.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        outcome.finished = true;
    else if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        ADD_FAILURE() << "the child ended otherwise: status " << status;
    return outcome;
}

// What a directory may hold after the kill; answers the database's title.
std::string check_directory(const testing::TempDir& dir)
{
    const std::filesystem::path database = dir / "Passwords.kdbx";
    const auto current = testing::read_database(database);
    if (!current) {
        ADD_FAILURE() << "the database does not open";
        return {};
    }
    const std::string title = testing::first_title(*current);
    EXPECT_TRUE(title == "Old" || title == "New") << title;

    const auto backups = store::list_side_copies(database, "backup", "").value();
    std::set<std::string> known{"Passwords.kdbx", "Passwords.kdbx.lock-twk"};
    for (const auto& backup : backups) {
        known.insert(backup.filename());
        const auto copy = testing::read_database(backup);
        if (!copy) {
            ADD_FAILURE() << backup.filename() << " does not open";
            continue;
        }
        const std::string kept = testing::first_title(*copy);
        EXPECT_TRUE(kept == "Older" || kept == "Old") << backup.filename() << ": " << kept;
    }
    for (const std::string& name : dir.names())
        EXPECT_TRUE(known.contains(name) || name.starts_with(".tmp")) << "left behind: " << name;
    return title;
}

void stop_at_every_step(bool hard_links)
{
    std::set<std::string> titles;
    for (int step = 1;; ++step) {
        const testing::TempDir dir;
        testing::write_database(dir / "Passwords.kdbx", testing::small_database("Old"));
        testing::write_database(dir / older_backup, testing::small_database("Older"));
        const Outcome outcome = run_child(dir / "Passwords.kdbx", step, hard_links);
        SCOPED_TRACE(outcome.finished ? "after the whole change" : "killed before " + outcome.stopped_at);
        titles.insert(check_directory(dir));
        if (outcome.finished) {
            EXPECT_EQ(testing::first_title(testing::read_database(dir / "Passwords.kdbx").value()), "New");
            EXPECT_FALSE(std::filesystem::exists(dir / older_backup));
            EXPECT_EQ(dir.names().size(), 3u);  // the database, one backup, the lock file
            break;
        }
        ASSERT_LT(step, 200) << "the change never finished";
    }
    EXPECT_EQ(titles, (std::set<std::string>{"New", "Old"}));
}

TEST(CrashSafety, ASaveKilledAtAnyStepLosesNothing)
{
    stop_at_every_step(true);
}

TEST(CrashSafety, ASaveKilledAtAnyStepLosesNothingWhereTheBackupIsACopy)
{
    stop_at_every_step(false);
}

}  // namespace
}  // namespace tarnwick::vault
