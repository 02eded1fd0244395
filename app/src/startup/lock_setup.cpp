/*
 * Prepares quick unlock and starts the tasks that lock the vault. Before the state exists, the old
 * keyring items of every remembered database are deleted over D-Bus and a fresh store is put into
 * the inputs; the lock tasks take the application handle and the runtime and come later. The D-Bus
 * calls are synchronous, so the sweep holds up its caller.
 */
#include "startup/lock_setup.hpp"

#include <gio/gio.h>

#include <string>

#include "autolock/autolock.hpp"
#include "runtime/runtime.hpp"
#include "screenlock/screenlock.hpp"
#include "system/path_text.hpp"
#include "unlock/polkit_prompt.hpp"

namespace tarnwick::app {
namespace {

constexpr const char* secrets_name = "org.freedesktop.secrets";
// The limit holds for each call, not for the whole sweep: a search that finds two items makes
// three calls and can take up to 15 seconds.
constexpr int keyring_timeout_ms = 5000;

}  // namespace

void remove_old_unlock_items(const config::Config& config,
                             const std::function<void(std::string_view, std::string_view)>& delete_item)
{
    for (const config::DatabaseEntry& database : config.database)
        delete_item("tarnwick-unlock", system::path_text(database.path));
}

void delete_secret_service_items(std::string_view service, std::string_view account)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", std::string(service).c_str());
    g_variant_builder_add(&attributes, "{ss}", "account", std::string(account).c_str());
    // The call takes over the floating parameters, which also consume the builder, so neither is
    // freed here. A reply of any type other than "(aoao)" comes back as null, so both lists read
    // below are sure to exist.
    GVariant* found = g_dbus_connection_call_sync(
        bus, secrets_name, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
        g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, keyring_timeout_ms,
        nullptr, nullptr);
    if (found) {
        // Unlocked and locked items alike; a locked one may answer with a prompt, which is left.
        for (gsize list = 0; list < 2; ++list) {
            GVariant* paths = g_variant_get_child_value(found, list);
            GVariantIter iter;
            g_variant_iter_init(&iter, paths);
            const gchar* item = nullptr;
            // "&o" lends the string from the list without copying it, so item is valid only while
            // paths is held, and nothing is freed for it.
            while (g_variant_iter_next(&iter, "&o", &item)) {
                GVariant* deleted = g_dbus_connection_call_sync(bus, secrets_name, item, "org.freedesktop.Secret.Item",
                                                                "Delete", nullptr, G_VARIANT_TYPE("(o)"),
                                                                G_DBUS_CALL_FLAGS_NONE, keyring_timeout_ms, nullptr, nullptr);
                // Null means that this deletion failed; the loop goes on to the next item.
                if (deleted)
                    g_variant_unref(deleted);
            }
            g_variant_unref(paths);
        }
        g_variant_unref(found);
    }
    // Gives back only the reference taken above; the session bus connection is shared within the
    // process.
    g_object_unref(bus);
}

void setup_quick_unlock(AppStateInputs& inputs)
{
    remove_old_unlock_items(inputs.config, delete_secret_service_items);
    inputs.unlock_store = std::make_unique<MemoryUnlockStore>(std::make_unique<PolkitPrompt>());
}

void start_lock_tasks(AppHandle& app, runtime::Runtime& runtime)
{
    autolock_spawn(app, runtime, runtime.timers());
    screenlock_spawn(app, runtime);
}

}  // namespace tarnwick::app
