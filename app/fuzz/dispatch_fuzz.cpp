// The dispatcher fed what a page could send: the input's first line is a command name, the rest
// its JSON arguments, run against a real vault in a temporary folder with the recording shell.
// Every call must be answered exactly once, with a JSON value or a rejection carrying a text that
// the page can be handed as one string.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "clipboard/clipboard_services.hpp"
#include "commands/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "json/json_writer.hpp"
#include "runtime/runtime.hpp"
#include "support/inline_executor.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "sync/sync_environment.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_access.hpp"

namespace {

using namespace tarnwick;

// A keyring with no items that refuses to keep any: no fuzz input reaches the session's keyring.
struct EmptyKeyring final : app::Keyring {
    kdbxmill::Result<kdbxmill::SecretText, app::KeyringFailure> read(std::string_view) override
    {
        return kdbxmill::fail(app::KeyringFailure{true, std::string(app::keyring_not_found_text)});
    }
    kdbxmill::Result<void, app::KeyringFailure> store(std::string_view, const kdbxmill::SecretText&) override
    {
        return kdbxmill::fail(app::KeyringFailure{false, "the fuzzer keeps no passwords"});
    }
    kdbxmill::Result<void, app::KeyringFailure> remove(std::string_view) override
    {
        return kdbxmill::fail(app::KeyringFailure{true, std::string(app::keyring_not_found_text)});
    }
};

struct World {
    World()
    {
        const auto database = dir / "Passwords.kdbx";
        testing::write_database(database, testing::small_database());
        state = std::make_shared<app::AppState>(app::AppStateInputs{
            .config_path = dir / "config" / "config.toml",
            .sync_dir = dir / "data" / "sync",
        });
        vault::VaultAccess(state->vault).install(MUST(vault::OpenVault::open(database, testing::password_key())));
        // Locking the fuzzer's memory would only slow it down; the hook's caller is what is tested.
        handle.services().apply_memory_lock = [](bool) { return config::MemoryLock::off(); };
        // A database the fuzzer creates derives its key in one round, not over 96 MiB fifty times.
        handle.services().new_database_kdf = kdbxmill::AesKdfConfig{1};
        (void)handle.states().manage(state);
        // Copies go to the recording shell and clear themselves on the runtime's timers.
        app::install_clipboard(handle, std::make_unique<app::RuntimeClearTimers>(runtime));
        // The sync commands reach the supervisor's environment; its keyring stays in memory.
        (void)handle.states().manage(std::shared_ptr<app::SyncEnvironment>(new app::SyncEnvironment{
            runtime, runtime.timers(), std::make_unique<EmptyKeyring>()}));
    }

    testing::TempDir dir;
    app::testing::RecordingShell shell;
    app::testing::InlineExecutor executor;
    app::AppHandle handle{shell, executor};
    runtime::Runtime runtime{1};
    std::shared_ptr<app::AppState> state;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static World world;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view name = input.substr(0, line_end);
    const std::string_view args = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

    int replies = 0;
    app::dispatch(world.handle, app::command_table(), app::json_request(std::string(name), args, [&](app::Reply reply) {
        ++replies;
        if (reply.ok ? !nlohmann::json::accept(reply.json.view())
                     : !nlohmann::json::parse(app::json_string(reply.error).view()).is_string())
            std::abort();
    }));
    if (replies != 1)
        std::abort();
    world.shell.clear_calls();
    return 0;
}
