/*
 * Binds each command name the front-end may send to the function that answers it, together with
 * how that function is to be run. rows() holds the list as plain data, and command_table() builds
 * the one lookup object from it on its first call. A body reads its arguments back from the
 * context under the names its row declares. The run kind decides where the body runs: Handler
 * bodies are answered inside the dispatcher, while Blocking ones may wait for a mutex or a native
 * dialog. Nothing here runs a command or takes a lock itself.
 */
#include "commands/command_table.hpp"

#include "commands/app_info.hpp"
#include "commands/attachment_commands.hpp"
#include "commands/autostart_commands.hpp"
#include "commands/browser_commands.hpp"
#include "commands/clipboard_copies.hpp"
#include "commands/browse_commands.hpp"
#include "commands/clipboard_text.hpp"
#include "commands/config_commands.hpp"
#include "commands/create_database.hpp"
#include "commands/delete_commands.hpp"
#include "commands/entry_commands.hpp"
#include "commands/entry_edit_commands.hpp"
#include "commands/file_dialogs.hpp"
#include "commands/generator_commands.hpp"
#include "commands/passkey_answer.hpp"
#include "commands/password_commands.hpp"
#include "commands/ssh_commands.hpp"
#include "commands/sync_commands.hpp"
#include "commands/group_commands.hpp"
#include "commands/import_commands.hpp"
#include "commands/master_password_commands.hpp"
#include "commands/menu_commands.hpp"
#include "commands/move_commands.hpp"
#include "commands/vault_commands.hpp"
#include "commands/window_commands.hpp"
#include "commands/unlock_commands.hpp"

namespace tarnwick::app {
namespace {

// Marks a command as activity that keeps the vault open. In this table it stands only in rows of
// kind Blocking; the Task and Handler rows are all no_touch. A command that the page repeats by
// itself must not carry it, or the vault would stay open for as long as the page goes on asking.
// Both constants are plain bools, named so that the column can be read in the rows.
constexpr bool touch = true;
// Leaves the record of activity as it is. Among the Blocking rows six carry it: password_strength,
// totp, unlock_state, sync_status, sync_resolve and merge_log. For sync_resolve this does not mean
// that the call is no activity, only that the row cannot tell yet: its body does the stamping, and
// touch here would stamp before the choice is known.
constexpr bool no_touch = false;

// One row per command: name, run kind, stamps, arguments in decoding order, body. The subsystems
// that are not built yet add their rows when they come.
const std::vector<CommandRow>& rows()
{
    // Argument names and kinds are an agreement with the body that the compiler does not check.
    // config_set reads record<config::Settings> under "settings", so its row declares that type
    // and name, with decode_settings as the decoder; a change on one side needs the same change on
    // the other. Passwords passed as arguments of their own are declared secret, not text.
    // Optional kinds let a body see that a value was left out: entries with first 20 and no count
    // takes the largest count there is, which write_rows cuts to the 30 rows left in a group of
    // 50.
    static const std::vector<CommandRow> table = {
        // Configuration and settings.
        {"autostart_get", RunKind::Task, no_touch, {}, autostart_get},
        {"autostart_set", RunKind::Task, no_touch, {flag_arg("enabled")}, autostart_set},
        {"config_get", RunKind::Blocking, touch, {}, config_get},
        {"config_set", RunKind::Blocking, touch, {record_arg<config::Settings, decode_settings>("settings")}, config_set},
        {"delete_database", RunKind::Task, no_touch, {path_arg("path")}, delete_database},
        {"forget_database", RunKind::Blocking, touch, {path_arg("path")}, forget_database},
        {"memory_lock_status", RunKind::Task, no_touch, {}, memory_lock_status},
        {"recent_databases", RunKind::Blocking, touch, {}, recent_databases},
        // The browser integration.
        {"browser_status", RunKind::Blocking, touch, {}, browser_status},
        {"browser_set", RunKind::Blocking, touch, {flag_arg("enabled")}, browser_set},
        {"browser_pairing_answer", RunKind::Blocking, touch, {count_arg("id"), optional_text_arg("name")},
         browser_pairing_answer},
        {"browser_passkey_answer", RunKind::Blocking, touch,
         {record_arg<PasskeyChoice, decode_passkey_choice>("choice", true)}, browser_passkey_answer},
        // Secrets put on the clipboard.
        {"copy_secret", RunKind::Blocking, touch, {text_arg("id"), text_arg("field")}, copy_secret},
        {"copy_totp", RunKind::Blocking, touch, {text_arg("id")}, copy_totp},
        // Vault commands.
        {"password_strength", RunKind::Blocking, no_touch, {secret_arg("password"), text_arg("name")},
         password_strength_command},
        // Opening, describing and locking the vault.
        {"vault_open", RunKind::Blocking, touch,
         {path_arg("path"), optional_secret_arg("password"), optional_path_arg("key_file")}, vault_open},
        {"vault_status", RunKind::Blocking, touch, {}, vault_status},
        {"vault_lock", RunKind::Blocking, touch, {}, vault_lock},
        {"create_database", RunKind::Blocking, touch, {text_arg("name"), secret_arg("password"), flag_arg("key_file")},
         create_database},
        // Reading the open vault.
        {"tree", RunKind::Blocking, touch, {}, tree},
        {"entries", RunKind::Blocking, touch, {text_arg("group"), optional_count_arg("first"), optional_count_arg("count")}, entries},
        {"search", RunKind::Blocking, touch, {text_arg("query"), optional_count_arg("first"), optional_count_arg("count")}, search},
        {"entry", RunKind::Blocking, touch, {text_arg("id")}, entry},
        {"entry_history", RunKind::Blocking, touch, {text_arg("id")}, entry_history},
        {"secret", RunKind::Blocking, touch, {text_arg("id"), text_arg("field")}, secret},
        // Asking for the code, however often, is no activity that keeps the vault open.
        {"totp", RunKind::Blocking, no_touch, {text_arg("id")}, totp},
        // Changing the open vault.
        {"create_group", RunKind::Blocking, touch,
         {text_arg("parent"), record_arg<vault::GroupEdit, decode_group_edit>("edit")}, create_group},
        {"update_group", RunKind::Blocking, touch,
         {text_arg("id"), record_arg<vault::GroupEdit, decode_group_edit>("edit")}, update_group},
        {"delete_entry", RunKind::Blocking, touch, {text_arg("id")}, delete_entry},
        {"delete_group", RunKind::Blocking, touch, {text_arg("id")}, delete_group},
        {"restore_entry", RunKind::Blocking, touch, {text_arg("id")}, restore_entry},
        {"move_entry", RunKind::Blocking, touch, {text_arg("id"), text_arg("to")}, move_entry},
        {"move_group", RunKind::Blocking, touch, {text_arg("id"), text_arg("to")}, move_group},
        // An entry's attachments.
        {"save_attachment", RunKind::Blocking, touch, {text_arg("id"), text_arg("name")}, save_attachment},
        {"attach_file", RunKind::Blocking, touch, {text_arg("id")}, attach_file},
        {"rename_attachment", RunKind::Blocking, touch, {text_arg("id"), text_arg("name"), text_arg("new_name")},
         rename_attachment},
        {"remove_attachment", RunKind::Blocking, touch, {text_arg("id"), text_arg("name")}, remove_attachment},
        {"change_password", RunKind::Blocking, touch, {path_arg("path"), secret_arg("old"), secret_arg("new")},
         change_password},
        {"adopt_new_password", RunKind::Blocking, touch, {path_arg("path"), secret_arg("password")},
         adopt_new_password},
        {"create_entry", RunKind::Blocking, touch,
         {text_arg("group"), record_arg<vault::EntryEdit, decode_entry_edit>("edit")}, create_entry},
        {"update_entry", RunKind::Blocking, touch,
         {text_arg("id"), record_arg<vault::EntryEdit, decode_entry_edit>("edit")}, update_entry},
        {"duplicate_entry", RunKind::Blocking, touch, {text_arg("id")}, duplicate_entry},
        // Files chosen in the native dialogs, and the open screen's key-file refusals.
        {"pick_new_database_file", RunKind::Blocking, touch, {}, pick_new_database_file},
        {"pick_database_file", RunKind::Blocking, touch, {}, pick_database_file},
        {"pick_key_file", RunKind::Blocking, touch, {}, pick_key_file},
        {"key_file_clear", RunKind::Blocking, touch, {path_arg("path")}, key_file_clear},
        {"key_file_eject", RunKind::Task, no_touch, {path_arg("path")}, key_file_eject},
        {"key_file_choose", RunKind::Task, no_touch, {path_arg("path")}, key_file_choose},
        {"import_database", RunKind::Blocking, touch, {}, import_database},
        // Quick unlock and the storage notes. Reading the state is no activity.
        {"unlock_state", RunKind::Blocking, no_touch, {path_arg("path")}, unlock_state},
        {"unlock_set", RunKind::Blocking, touch, {path_arg("path"), flag_arg("on")}, unlock_set},
        {"unlock_forget", RunKind::Blocking, touch, {path_arg("path")}, unlock_forget},
        {"unlock_with_key", RunKind::Blocking, touch,
         {path_arg("path"), record_arg<ShowCause, decode_show_cause>("cause")}, unlock_with_key},
        {"storage_status", RunKind::Blocking, touch, {}, storage_status},
        {"key_file_answer_original", RunKind::Blocking, touch, {path_arg("path"), flag_arg("delete")},
         key_file_answer_original},
        // Sync: remotes, the open database's worker, passes on demand, downloads and the merge log.
        {"sync_configure", RunKind::Blocking, touch,
         {path_arg("path"), text_arg("remote_url"), text_arg("username"), optional_secret_arg("password")},
         sync_configure},
        {"sync_status", RunKind::Blocking, no_touch, {}, sync_status},
        {"sync_pause", RunKind::Blocking, touch, {flag_arg("paused")}, sync_pause},
        // Stamps in its body, once the choice is known.
        {"sync_resolve", RunKind::Blocking, no_touch, {text_arg("choice")}, sync_resolve},
        {"sync_now", RunKind::Blocking, touch, {}, sync_now},
        {"sync_once", RunKind::Blocking, touch, {path_arg("path")}, sync_once},
        {"unsynced_changes", RunKind::Blocking, touch, {path_arg("path")}, unsynced_changes},
        {"sync_download", RunKind::Blocking, touch,
         {optional_path_arg("path"), text_arg("remote_url"), text_arg("username"), secret_arg("password")},
         sync_download},
        {"merge_log", RunKind::Blocking, no_touch, {count_arg("limit")}, merge_log},
        {"sync_forget", RunKind::Blocking, touch, {path_arg("path")}, sync_forget},
        // The SSH agent: its socket and keys, public keys, new key entries, key files, the prompt.
        {"ssh_status", RunKind::Blocking, touch, {}, ssh_status},
        {"ssh_launchctl", RunKind::Task, no_touch, {}, ssh_launchctl},
        {"ssh_public", RunKind::Blocking, touch, {text_arg("id")}, ssh_public},
        {"create_ssh_entry", RunKind::Blocking, touch,
         {text_arg("group"), record_arg<SshEntryNew, decode_ssh_entry_new>("new"),
          record_arg<SshKeySource, decode_ssh_key_source>("source")},
         create_ssh_entry},
        {"pick_ssh_key_file", RunKind::Blocking, touch, {}, pick_ssh_key_file},
        {"ssh_answer", RunKind::Blocking, touch, {flag_arg("allow")}, ssh_answer},
        // Imports: a 1Password export's files, a platform's credential hand-over, the sync daemon.
        {"import_files_pick", RunKind::Blocking, touch, {}, import_files_pick},
        {"import_files_apply", RunKind::Blocking, touch, {}, import_files_apply},
        {"import_files_cancel", RunKind::Blocking, touch, {}, import_files_cancel},
        {"credential_import_pending", RunKind::Blocking, touch, {}, credential_import_pending},
        {"credential_import_fetch", RunKind::Blocking, touch, {}, credential_import_fetch},
        {"credential_import_apply", RunKind::Blocking, touch, {}, credential_import_apply},
        {"credential_import_cancel", RunKind::Blocking, touch, {}, credential_import_cancel},
        {"import_daemon_plan", RunKind::Blocking, touch, {}, import_daemon_plan},
        {"import_daemon_apply", RunKind::Blocking, touch, {}, import_daemon_apply},
        // The dispatcher's own and the commands answered inside it.
        {"generate_passphrase", RunKind::Handler, no_touch,
         {record_arg<generate::PassphraseRecipe, decode_passphrase_recipe>("spec")}, generate_passphrase_command},
        {"prompt_ready", RunKind::Handler, no_touch, {}, prompt_ready},
        {"window_request", RunKind::Handler, no_touch, {record_arg<WindowRequest, decode_window_request>("request")},
         window_request},
        {"app_info", RunKind::Handler, no_touch, {}, app_info},
        {"autofill_enabled", RunKind::Task, no_touch, {}, autofill_enabled},
        {"autofill_open_settings", RunKind::Handler, no_touch, {}, autofill_open_settings},
        {"copy_text", RunKind::Handler, no_touch, {secret_arg("text")}, copy_text},
        {"generate_password", RunKind::Handler, no_touch,
         {record_arg<generate::GeneratorRecipe, decode_generator_recipe>("spec")}, generate_password_command},
        {"prompt_question", RunKind::Handler, no_touch, {}, prompt_question},
        // The native menus following the front-end's state.
        {"menu_state", RunKind::Task, no_touch, {record_arg<MenuState, decode_menu_state>("state")}, menu_state},
        {"show_context_menu", RunKind::Task, no_touch,
         {record_arg<ContextKind, decode_context_kind>("kind"), record_arg<MenuState, decode_menu_state>("state"),
          record_arg<MenuPoint, decode_menu_point>("at", true)},
         show_context_menu},
    };
    // The vector is a local static: the first call fills it, other threads calling at that moment
    // wait until it is complete, and later calls only hand out the reference. It stays valid until
    // the program exits, so the result need not be copied.
    return table;
}

}  // namespace

// Gives the single table that commands are looked up in. A new command needs its header included
// above and one row in rows(). The name in the row is what the front-end sends, and it need not be
// the function's: password_strength, generate_passphrase and generate_password are answered by
// functions whose names end in _command. A body can therefore be renamed freely together with its
// row's last column, while a changed row name breaks every caller that still sends the old one.
const CommandTable& command_table()
{
    // The rows are complete before this object is, so at exit the table is destroyed first and the
    // vector after it; whatever the table may still refer to in the rows outlives it. Building on
    // the first call also keeps both free of the initialisation order between source files, which
    // global variables would depend on. Several threads calling at once still get one
    // construction.
    static const CommandTable table(rows());
    // The same object on every call; a caller may keep the reference until the program exits.
    return table;
}

}  // namespace tarnwick::app
