// Any bytes as what the SSH side reads from outside: a private key text, a key blob, a signature
// blob, a public key line, an agent message and a "KeeAgent.settings" attachment. Each reader must
// answer a value or an error, never crash; a key it reads unencrypted must be written and read
// back to the same key, and settings it reads must survive a rename back and forth.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ssh/agent/agent_messages.hpp"
#include "ssh/keeagent/keeagent_settings.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/openssh_key.hpp"
#include "ssh/keys/public_line.hpp"
#include "ssh/keys/signature.hpp"

namespace {

[[noreturn]] void broken(const char* what)
{
    __builtin_fprintf(stderr, "%s\n", what);
    __builtin_abort();
}

void private_key(std::span<const std::uint8_t> bytes)
{
    using namespace tarnwick::ssh;
    const auto key = load_private_key(bytes);
    if (!key || key->is_encrypted())
        return;
    const auto text = write_openssh_private_key(*key);
    if (!text)
        broken("a key that was read could not be written");
    const auto again = load_private_key(text->bytes().span());
    if (!again || !(again->public_key == key->public_key) || again->comment != key->comment)
        broken("a written key did not read back to itself");
}

void settings(std::span<const std::uint8_t> bytes)
{
    using namespace tarnwick::ssh;
    const auto read = read_keeagent_settings(bytes);
    if (!read || read->location != KeeAgentSettings::Location::Attachment || read->name.empty())
        return;
    const auto renamed = rename_in_keeagent_settings(bytes, read->name, "fuzz name");
    if (!renamed)
        return;
    if (read_keeagent_settings(*renamed)->name != "fuzz name")
        broken("a renamed settings attachment does not name the new name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarnwick::ssh;
    const std::span<const std::uint8_t> bytes(data, size);
    private_key(bytes);
    if (const auto key = decode_public_blob(bytes)) {
        if (!(decode_public_blob(public_blob(*key)).value() == *key))
            broken("a key blob did not read back to its key");
        (void)verify_signature(*key, bytes, bytes);
    }
    (void)decode_signature_blob(bytes);
    (void)parse_public_key_line(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)decode_agent_request(bytes);
    settings(bytes);
    return 0;
}
