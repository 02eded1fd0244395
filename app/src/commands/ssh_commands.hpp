#pragma once
// The SSH commands: where the agent's socket is and which keys it offers, an entry's public key,
// new key entries (generated, pasted or from a picked file), the key-file dialog, and the SSH
// prompt's answer.

#include <optional>
#include <string>

#include "dispatch/command.hpp"
#include "ssh/keys/key_generation.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

// The new entry's own fields; a missing key is the empty text.
struct SshEntryNew {
    std::string title;
    std::string notes;
    kdbxmill::SecretText passphrase;
};

// Where the private key comes from, tagged by "kind".
struct SshKeySource {
    enum class Kind { Generate, Pasted, File };
    Kind kind = Kind::Generate;
    ssh::SshKind algorithm = ssh::SshKind::Ed25519;  // generate
    std::string comment;                             // generate
    kdbxmill::SecretText private_text;               // pasted
    std::string public_line;                         // pasted
    std::filesystem::path path;                      // file
};

Decoded<SshEntryNew> decode_ssh_entry_new(const JsonValue& value);
Decoded<SshKeySource> decode_ssh_key_source(const JsonValue& value);

CommandResult ssh_status(CommandContext& context);
CommandResult ssh_launchctl(CommandContext& context);
CommandResult ssh_public(CommandContext& context);
CommandResult create_ssh_entry(CommandContext& context);
CommandResult pick_ssh_key_file(CommandContext& context);
CommandResult ssh_answer(CommandContext& context);

}  // namespace tarnwick::app
