// Pairing a browser with the open database, and confirming a stored pairing.
#include "browser/actions.hpp"
#include "browser/associations.hpp"
#include "browser/vault_callback.hpp"
#include "store/digest.hpp"

namespace tarnwick::browser {
namespace {

// Hashes the text's bytes as they are, without any decoding, into a hex string.
std::string digest_of(std::string_view text)
{
    return store::sha256_hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Json pairing_reply(std::string_view hash, std::string_view id)
{
    Json reply(Json::value_t::object);
    reply["hash"] = json_text(hash);
    reply["id"] = json_text(id);
    return reply;
}

// 0 free, 1 taken; none while locked.
std::optional<bool> id_taken(BrowserHost& host, const std::string& id)
{
    // Two kinds of absence meet here: in_vault gives none when no vault is open, while a missing
    // association becomes false inside the callback.
    return in_vault(host, [&](vault::OpenVault& vault) { return association_key(vault.database(), id).has_value(); });
}

}  // namespace

// Asks for a name until a free one is stored or the user stops. The prompt runs between in_vault
// calls, not inside one, so the vault can be locked or changed while the user decides; each step
// after it therefore handles a closed database again.
ActionResult action_associate(ConnectionState& connection, BrowserHost& host, const RequestContext& request)
{
    if (!connection.keys)
        return kdbxmill::fail(BrowserError::ClientPublicKeyNotReceived);
    // The key sent in the message must be the one this connection already exchanged, otherwise a
    // client could not be tied to its own channel.
    const std::string_view key = text_member(request.message, "key");
    if (key != connection.keys->client_key_text)
        return kdbxmill::fail(BrowserError::AssociationFailed);
    const std::string_view id_key = text_member(request.message, "idKey");
    // A separate "idKey" is what gets stored when the client sends one; without it the connection
    // key itself is stored.
    const std::string stored_key(id_key.empty() ? key : id_key);
    const std::optional<std::string> database = in_vault(host, [](vault::OpenVault& vault) { return vault.name(); });
    if (!database)
        return kdbxmill::fail(BrowserError::DatabaseNotOpened);
    std::optional<std::string> taken;
    while (true) {
        const std::optional<std::string> name = host.ask_pairing(*database, taken, *connection.cancelled);
        // An empty name counts as a refusal, and a cancellation that arrives during the prompt
        // beats a name already given.
        if (!name || name->empty() || connection.cancelled->load())
            return kdbxmill::fail(BrowserError::ActionCancelledOrDenied);
        const std::optional<bool> in_use = id_taken(host, *name);
        if (!in_use)
            return kdbxmill::fail(BrowserError::DatabaseNotOpened);
        if (*in_use) {
            // The next prompt receives the refused name, so it can tell the user which one was in
            // use.
            taken = name;
            continue;
        }
        const auto stored = in_vault(host, [&](vault::OpenVault& vault) {
            return store_association(vault, *name, stored_key);
        });
        if (!stored)
            return kdbxmill::fail(BrowserError::DatabaseNotOpened);
        // The outer optional speaks for the vault, this inner one for the store itself: none here
        // is answered as a denial.
        if (!*stored)
            return kdbxmill::fail(BrowserError::ActionCancelledOrDenied);
        if (**stored == StoreOutcome::Taken) {
            taken = name;  // paired meanwhile by another client or a merge
            continue;
        }
        host.vault_changed();
        // Set only after the store succeeded, so a failed attempt leaves the connection's earlier
        // association as it was.
        connection.association = Association{*name, std::string(request.database_hash)};
        return pairing_reply(request.database_hash, *name);
    }
}

ActionResult action_test_associate(ConnectionState& connection, BrowserHost& host, const RequestContext& request)
{
    const std::string id(text_member(request.message, "id"));
    const std::string_view key = text_member(request.message, "key");
    if (id.empty() || key.empty())
        return kdbxmill::fail(BrowserError::DatabaseNotOpened);
    const auto stored = in_vault(host, [&](vault::OpenVault& vault) { return association_key(vault.database(), id); });
    if (!stored)
        return kdbxmill::fail(BrowserError::DatabaseNotOpened);
    // An unknown id and a wrong key get the same answer. Equal keys give equal digests, and the
    // digests have one length however long the keys are.
    if (!*stored || digest_of(**stored) != digest_of(key))
        return kdbxmill::fail(BrowserError::AssociationFailed);
    connection.association = Association{id, std::string(request.database_hash)};
    return pairing_reply(request.database_hash, id);
}

}  // namespace tarnwick::browser
