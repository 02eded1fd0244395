/*
 * Decodes the page's description of a new SSH key entry and reports the keys found in the open
 * vault. The decoders bind each JSON key to a local variable through a field table and return the
 * filled record. The reporting commands collect key data inside a vault read and write the JSON
 * afterwards, sharing one row format. A locked vault gives the status command an empty key list.
 */
#include "commands/ssh_commands.hpp"

#include <sys/stat.h>

#include "app/app_handle.hpp"
#include "commands/change_frame.hpp"
#include "commands/path_guards.hpp"
#include "commands/vault_read.hpp"
#include "dispatch/reply.hpp"
#include "json/record_fields.hpp"
#include "ssh/entries/entry_keys.hpp"
#include "ssh/entries/new_key_entry.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/public_line.hpp"
#include "system/path_text.hpp"
#include "system/user_dirs.hpp"
#include "system/user_sockets.hpp"
#include "util/utf8.hpp"
#include "windows/prompt_windows.hpp"

namespace tarnwick::app {

namespace {

// In the order of SshKeySource::Kind, because the decoded position is cast to that enum: "pasted"
// is at 1, and so is Kind::Pasted. A new kind must take the same place in both.
constexpr std::string_view source_kinds[] = {"generate", "pasted", "file"};
// Each name must be one that ssh_kind_named knows, since its result is dereferenced without a
// check.
constexpr std::string_view algorithms[] = {"ed25519", "rsa4096", "ecdsa-p384"};

// The returned field keeps a reference to the target, so the target must outlive the decode_record
// call that uses it. A field that is not required leaves the target as it was when the key is
// missing.
RecordField text_field(std::string_view name, std::string& target, bool required)
{
    return {name, [&target](const JsonValue& v) -> Decoded<void> {
                target = TRY(decode_text(v));
                return {};
            },
            required};
}

// The same binding as text_field, but the text goes directly into a secret buffer and never
// through a std::string here.
RecordField secret_field(std::string_view name, kdbxmill::SecretText& target, bool required)
{
    return {name, [&target](const JsonValue& v) -> Decoded<void> {
                target = TRY(decode_secret_text(v));
                return {};
            },
            required};
}

// An SSH key row: the public line and fingerprint of a usable key, or why it cannot be used.
void write_key_row(JsonWriter& out, const ssh::SshEntryKey& key)
{
    // A key has either parts or a problem. With parts, line and fingerprint are written and
    // problem is empty; without them it is the other way round, and only then is problem()
    // dereferenced.
    const ssh::SshKeyParts* parts = key.parts();
    out.begin_object();
    out.key("title").string(key.title);
    out.key("line").optional_string(parts ? std::optional(parts->line) : std::nullopt);
    out.key("fingerprint").optional_string(parts ? std::optional(parts->fingerprint) : std::nullopt);
    out.key("problem").optional_string(parts ? std::nullopt : std::optional(*key.problem()));
    out.key("passphrase").boolean(key.passphrase);
    out.end_object();
}

}  // namespace

Decoded<SshEntryNew> decode_ssh_entry_new(const JsonValue& value)
{
    SshEntryNew entry;
    const RecordField fields[] = {
        text_field("title", entry.title, false),
        text_field("notes", entry.notes, false),
        secret_field("passphrase", entry.passphrase, false),
    };
    TRY(decode_record(value, RecordShape{"struct SshEntryNew"}, fields));
    return entry;
}

// Reads the same object twice: first for "kind" alone, then with the fields which that kind
// requires. Fields of the other kinds keep their defaults, so users of the result must look at
// kind first.
Decoded<SshKeySource> decode_ssh_key_source(const JsonValue& value)
{
    const RecordShape shape{"internally tagged enum SshKeySource"};
    SshKeySource source;
    std::size_t kind = 0;
    // This table names only "kind", so the pass has to get by the other keys, such as "algorithm",
    // without failing; the second pass likewise meets "kind" unlisted.
    const RecordField tag[] = {{"kind", [&kind](const JsonValue& v) -> Decoded<void> {
                                    kind = TRY(decode_variant(v, source_kinds));
                                    return {};
                                },
                                true}};
    TRY(decode_record(value, shape, tag));
    source.kind = static_cast<SshKeySource::Kind>(kind);
    std::size_t algorithm = 0;
    switch (source.kind) {
    case SshKeySource::Kind::Generate: {
        const RecordField fields[] = {{"algorithm", [&algorithm](const JsonValue& v) -> Decoded<void> {
                                           algorithm = TRY(decode_variant(v, algorithms));
                                           return {};
                                       },
                                       true},
                                      text_field("comment", source.comment, true)};
        TRY(decode_record(value, shape, fields));
        // The position is turned back into its name and then into the enum, so this list need not
        // follow the order of ssh::SshKind.
        source.algorithm = *ssh::ssh_kind_named(algorithms[algorithm]);
        break;
    }
    case SshKeySource::Kind::Pasted: {
        const RecordField fields[] = {secret_field("private", source.private_text, true),
                                      text_field("public", source.public_line, true)};
        TRY(decode_record(value, shape, fields));
        break;
    }
    case SshKeySource::Kind::File: {
        const RecordField fields[] = {{"path", [&source](const JsonValue& v) -> Decoded<void> {
                                           source.path = TRY(decode_path(v));
                                           return {};
                                       },
                                       true}};
        TRY(decode_record(value, shape, fields));
        break;
    }
    }
    return source;
}

// The socket path is found first, and a failure there refuses the whole command, even if the vault
// has keys to list.
CommandResult ssh_status(CommandContext& context)
{
    AppState& state = context.state();
    auto socket = system::agent_socket_path();
    if (!socket)
        return refuse(socket.error().text);
    const ssh::KeyFileEnvironment environment = ssh::KeyFileEnvironment::from_process();
    // The keys are returned by value, so the rows below are written after the vault read has
    // ended. With no vault open the read gives nothing and value_or supplies an empty list.
    std::vector<ssh::SshEntryKey> keys =
        vault::VaultAccess(state.vault)
            .read([&](const vault::OpenVault& vault) {
                return ssh::database_ssh_keys(vault.database(), vault.path(), environment);
            })
            .value_or(std::vector<ssh::SshEntryKey>{});
    return reply_with([&](JsonWriter& out) {
        out.begin_object();
        out.key("socket").string(system::path_text(*socket));
        out.key("keys").begin_array();
        for (const ssh::SshEntryKey& key : keys)
            write_key_row(out, key);
        out.end_array();
        out.end_object();
    });
}

CommandResult ssh_launchctl(CommandContext&) { return refuse("only on the Mac"); }

// Has three outcomes: a refusal for a locked vault, a malformed id or an unknown entry; null for
// an entry that has no SSH key; otherwise the key's row, which may itself carry a problem.
CommandResult ssh_public(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    const ssh::KeyFileEnvironment environment = ssh::KeyFileEnvironment::from_process();
    auto found = with_open_vault(
        context.state(),
        [&](const vault::OpenVault& vault) -> kdbxmill::Result<std::optional<ssh::SshEntryKey>, vault::VaultError> {
            const kdbxmill::EntryId entry = TRY(parse_id<kdbxmill::EntryId>(id));
            // Checked before an EntryRef is built, so the reference is made only for an entry the
            // database holds.
            if (!vault.database().entries.contains(entry))
                return kdbxmill::fail(vault::VaultError{vault::VaultError::NotFound{}});
            return ssh::entry_ssh_key(vault.path(), kdbxmill::EntryRef(vault.database(), entry), environment);
        });
    if (!found)
        return refuse(found.error());
    // The result has two layers: the outer one, tested above, is failure, and the inner optional
    // is the entry having no key.
    const std::optional<ssh::SshEntryKey>& key = *found;
    if (!key)
        return reply_null();
    return reply_with([&](JsonWriter& out) { write_key_row(out, *key); });
}

}  // namespace tarnwick::app
