/*
 * Plays one computer in a sync test, with a vault in memory and its file on disk. The vault sits
 * in shared_, which the sync host also refers to, so a sync pass and the test's own edits meet in
 * the same object under one mutex. A test calls open before change or read, and may call lock to
 * drop the vault while the file stays. The helper at the end runs keepassxc-cli on a database from
 * outside this code.
 */
#include "support/sync_computer.hpp"

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/sync_fixture.hpp"
#include "support/webdav_clients.hpp"
#include "support/vault_files.hpp"
#include "sync/state_file.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::testing {

// Members are built in the order the class declares them: the paths need dir_, the host needs
// shared_ and database_, and the client needs both paths.
SyncComputer::SyncComputer(std::string remote_url, const std::filesystem::path& ca_file, std::size_t backups_to_keep,
                           const system::Clock& clock)
    : database_(dir_ / "Passwords.kdbx"),
      state_file_(sync::state_file_path(dir_ / "sync", database_)),
      clock_(&clock),
      host_(std::make_shared<vault::VaultSyncHost>(shared_, database_)),
      client_(client_for(std::move(remote_url), database_, state_file_, backups_to_keep,
                         sync::ClientOptions{.ca_file = ca_file, .timeouts = {}}))
{
}

void SyncComputer::open(std::string_view password)
{
    // The file is opened before the mutex is taken, so the lock is held only while the finished
    // vault is put in place; a failed open leaves the earlier vault as it was.
    auto opened = vault::OpenVault::open(database_, password_key(password), vault::VaultSeams{.clock = clock_});
    ASSERT_TRUE(opened) << opened.error().message();
    const std::lock_guard lock(shared_.mutex);
    shared_.vault = std::move(*opened);
}

void SyncComputer::lock()
{
    const std::lock_guard lock(shared_.mutex);
    shared_.vault.reset();
}

bool SyncComputer::is_open()
{
    const std::lock_guard lock(shared_.mutex);
    return shared_.vault.has_value();
}

void SyncComputer::change(const std::function<void(kdbxmill::Database&)>& edit)
{
    const std::lock_guard lock(shared_.mutex);
    ASSERT_TRUE(shared_.vault) << "no vault open";
    // The edit runs inside with_change with the mutex still held, and the lambda reports success
    // whatever the edit did, so an error here comes from the change protocol itself.
    const auto changed = vault::with_change(*shared_.vault, [&](kdbxmill::Database& db) -> kdbxmill::Result<void, vault::VaultError> {
        edit(db);
        return {};
    });
    ASSERT_TRUE(changed) << changed.error().message();
}

void SyncComputer::read(const std::function<void(const kdbxmill::Database&)>& look)
{
    const std::lock_guard lock(shared_.mutex);
    ASSERT_TRUE(shared_.vault) << "no vault open";
    look(shared_.vault->database());
}

kdbxmill::Result<sync::SyncOutcome, sync::SyncError> SyncComputer::sync()
{
    // No lock is taken here, unlike in the methods above; the host was given shared_ and reaches
    // the vault through it.
    return sync::sync_pass(*client_, *host_);
}

bool has_keepassxc_cli()
{
    return kdbxmill::testing::find_program("keepassxc-cli").has_value();
}

CliRun keepassxc_cli(std::vector<std::string> arguments, std::string_view password)
{
    // The subcommand must come first and -q after it: {"ls", "a.kdbx"} becomes keepassxc-cli ls -q
    // a.kdbx. The arguments must therefore not be empty.
    std::vector<std::string> argv{"keepassxc-cli", arguments.front(), "-q"};
    argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
    const auto run = kdbxmill::testing::run_process(argv, std::string(password) + "\n", {"QT_QPA_PLATFORM=offscreen"});
    return CliRun{run.exit_code, run.out, run.err};
}

}  // namespace tarnwick::testing
