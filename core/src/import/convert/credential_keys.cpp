#include "import/convert/entry_draft.hpp"

// Placeholder until the passkey check and the OpenSSH key writer are merged in: such credentials
// are refused so that nothing half-converted is written.
namespace tarnwick::imports {

void apply_passkey(EntryDraft& draft, const ImportCredential::Passkey&, ConversionState& state)
{
    draft.refuse(state, "passkey", "passkeys cannot be imported by this build");
}

void apply_ssh_key(EntryDraft& draft, const ImportCredential::SshKey&, ConversionState& state)
{
    draft.refuse(state, "ssh_key", "SSH keys cannot be imported by this build");
}

}  // namespace tarnwick::imports
