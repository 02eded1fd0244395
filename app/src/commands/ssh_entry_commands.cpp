// The commands that make SSH key entries, pick key files and answer the SSH prompt.

#include <sys/stat.h>

#include "app/app_handle.hpp"
#include "commands/change_frame.hpp"
#include "commands/path_guards.hpp"
#include "commands/ssh_commands.hpp"
#include "dispatch/reply.hpp"
#include "ssh/entries/new_key_entry.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/public_line.hpp"
#include "system/user_dirs.hpp"
#include "util/utf8.hpp"
#include "windows/prompt_windows.hpp"

namespace tarnwick::app {

namespace {

using kdbxmill::Result;

// The key text the source names, as it will be stored: step one of a new key entry, which needs
// no open vault (a generated key is made first).
Result<ssh::SshKeyMaterial, std::string> key_material(AppState& state, SshKeySource& source)
{
    switch (source.kind) {
    case SshKeySource::Kind::Generate: {
        kdbxmill::OsRandom random;
        kdbxmill::SecretText text = TRY(ssh::generate_ssh_key(source.algorithm, source.comment, random));
        // The two empty places are the public line, which only a pasted key brings, and the file
        // name, which only a key file brings.
        return ssh::SshKeyMaterial{std::move(text), std::nullopt, std::nullopt};
    }
    case SshKeySource::Kind::Pasted:
        // The private text is moved out of the source, so the source's own copy is spent after
        // this call.
        return ssh::SshKeyMaterial{std::move(source.private_text), source.public_line, std::nullopt};
    case SshKeySource::Kind::File: break;
    }
    // The path comes from the page, so it must be one picked in a dialog before the file is opened
    // at all.
    TRY(require_picked_file(state, source.path));
    kdbxmill::SecretText text = TRY(ssh::read_private_key_file(source.path));
    std::string name = TRY(ssh::key_file_name(source.path));
    return ssh::SshKeyMaterial{std::move(text), std::nullopt, std::move(name)};
}

// "<home>/.ssh" when it is a folder.
std::optional<std::filesystem::path> ssh_folder()
{
    const std::optional<std::filesystem::path> home = system::home_directory();
    if (!home)
        return std::nullopt;
    // With an error code the test does not throw: a missing or unreadable folder counts as no
    // folder, and the dialog gets no start folder.
    std::error_code error;
    const std::filesystem::path folder = *home / ".ssh";
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return folder;
}

}  // namespace

// Works in stages: obtain the key text, check it with the passphrase, then add the entry. The
// first two need no database, so a bad key or an unpicked file fails before anything in the vault
// is changed.
CommandResult create_ssh_entry(CommandContext& context)
{
    AppState& state = context.state();
    const std::string& group = context.args.text("group");
    SshEntryNew& fields = context.args.record<SshEntryNew>("new");
    SshKeySource& source = context.args.record<SshKeySource>("source");
    const ssh::SshKeyMaterial material = TRY(key_material(state, source));
    // Comes after the key text was obtained, so a request that fails there does not count as
    // activity.
    touch_activity(state);
    const std::string id = TRY(change_frame(
        state, [&] { return ssh::check_key_material(material, fields.passphrase); },
        [&](kdbxmill::Database& db, ssh::CheckedKeyMaterial& checked) {
            return ssh::add_ssh_key_entry(db, group, {fields.title, fields.notes}, fields.passphrase, material,
                                          checked, state.clock);
        }));
    return reply_text(id);
}

// Reads and parses the chosen file before remembering its path, so a file that does not load as a
// private key never joins the picked paths. Once remembered, the path passes the guard in
// key_material when the page sends it back with kind "file".
CommandResult pick_ssh_key_file(CommandContext& context)
{
    AppState& state = context.state();
    const std::optional<std::filesystem::path> chosen = ask_for_file(
        context.app.shell(),
        FileDialog{.mode = FileDialog::Mode::Open, .title = "Choose a private key", .start_folder = ssh_folder()});
    // A cancelled dialog is no error; the page gets null.
    if (!chosen)
        return reply_null();
    const kdbxmill::SecretText text = TRY(ssh::read_private_key_file(*chosen));
    const ssh::SshPrivateKey key = TRY(ssh::load_private_key(text.bytes().span()));
    const std::string name = TRY(ssh::key_file_name(*chosen));
    remember_picked_path(state, *chosen);
    // The path goes into the JSON reply as text, which must be valid UTF-8, while a file name on
    // disk may hold other bytes.
    if (!kdbxmill::is_valid_utf8(chosen->native()))
        return refuse("path contains invalid UTF-8 characters");
    return reply_with([&](JsonWriter& out) {
        out.begin_object();
        out.key("path").path(*chosen);
        out.key("name").string(name);
        out.key("algorithm").string(ssh::algorithm_name(key.public_key));
        out.key("fingerprint").string(ssh::fingerprint_sha256(ssh::public_blob(key.public_key)));
        out.key("comment").string(key.comment);
        out.key("encrypted").boolean(key.is_encrypted());
        out.end_object();
    });
}

CommandResult ssh_answer(CommandContext& context)
{
    const std::string label = TRY(context.calling_window());
    AppState& state = context.state();
    const bool allow = context.args.flag("allow");
    // A refusal is taken at once, but allowing is subject to the same shown-for-a-second rule as a
    // passkey choice. When nothing is taken, the window stays open and no answer is sent.
    const std::optional<std::uint64_t> taken =
        take_window_prompt(state.prompts, label, PromptKind::Ssh, allow, state.clock.monotonic());
    if (!taken)
        return reply_null();
    answer_prompt(state.prompt_reply, *taken, PromptAnswer{PromptAnswer::Ssh{allow}});
    Shell& shell = context.app.shell();
    // The label is captured by value because the posted task may run after this function has
    // returned and its locals are gone.
    shell.post([&shell, label] { (void)shell.close_window(label); });
    return reply_null();
}

}  // namespace tarnwick::app
