/*
 * Takes one browser message through a fixed order of gates: action name, key exchange, keys, open
 * database, decryption, association, handler. The first gate that fails answers with a plain error
 * reply; a handler's members go on to be sealed with the connection's keys. All steps share the
 * connection state, which stays locked for the whole request, so a key exchange cannot replace the
 * keys while another request is using them.
 */
#include "browser/request.hpp"

#include <fmt/format.h>

#include "browser/actions.hpp"
#include "browser/envelope.hpp"
#include "browser/vault_callback.hpp"
#include "store/digest.hpp"

namespace tarnwick::browser {
namespace {

constexpr std::string_view key_exchange_action = "change-public-keys";

Json key_exchange(ConnectionState& connection, const Json& request)
{
    const std::string_view client_key = text_member(request, "publicKey");
    const std::optional<PublicKey> client_public = decode_base64_exactly<box_key_size>(client_key);
    const std::optional<std::string> nonce = increment_nonce(text_member(request, "nonce"));
    // Both inputs are checked before the state is touched, so a malformed exchange leaves the
    // earlier keys and association in place.
    if (!client_public || !nonce)
        return error_reply(key_exchange_action, BrowserError::ClientPublicKeyNotReceived, request);
    connection.keys = exchange_keys(client_key, *client_public);
    // An association made under the earlier keys does not carry over: after each exchange the
    // client has to prove it again.
    connection.association.reset();
    Json reply(Json::value_t::object);
    reply["action"] = json_text(key_exchange_action);
    reply["nonce"] = json_text(*nonce);
    reply["publicKey"] = json_text(encode_base64(connection.keys->server_public));
    reply["success"] = json_text("true");
    reply["version"] = json_text(protocol_version);
    return reply;
}

ActionResult dispatch(std::string_view action, ConnectionState& connection, BrowserHost& host,
                      const RequestContext& request)
{
    const ProtocolAction* found = find_action(action);
    if (found == nullptr)
        return kdbxmill::fail(BrowserError::IncorrectAction);
    // TRY hands a failed check straight back as the action's error, so the handler does not run.
    // Actions without this mark can be called before any association exists.
    if (found->needs_association)
        TRY(check_association(connection, request.database_hash));
    return found->handler(connection, host, request);
}

// The inner reply's text sealed (and wiped); the outer reply, or error 7.
Json sealed_reply(std::string_view action, Json inner, const std::string& nonce, const ConnectionState& connection,
                  const Json& request)
{
    // Set after the handler has run, so these three replace members of the same name that it may
    // have put in.
    inner["version"] = json_text(protocol_version);
    inner["success"] = json_text("true");
    inner["nonce"] = json_text(nonce);
    std::optional<std::string> sealed;
    {
        // The block ends the life of the plain text before the outer reply is built, and the inner
        // tree is dropped as soon as its text exists. Without keys nothing is sealed, and the
        // encryption error below is the answer.
        const kdbxmill::SecretBytes text = write_json(inner);
        inner = Json();
        if (connection.keys)
            sealed = seal_message(*connection.keys, text.span(), nonce);
    }
    if (!sealed)
        return error_reply(action, BrowserError::MessageEncryptionFailed, request);
    Json reply(Json::value_t::object);
    reply["action"] = json_text(action);
    reply["message"] = json_text(*sealed);
    reply["nonce"] = json_text(nonce);
    return reply;
}

}  // namespace

std::string database_hash(const kdbxmill::Database& db)
{
    std::string id = db.root_group()->id.to_string();
    // Takes the 36 characters of a hyphenated UUID down to its 32 hex digits; hashing the hyphens
    // too would give a different name for the same database.
    std::erase(id, '-');
    return store::sha256_hex({reinterpret_cast<const std::uint8_t*>(id.data()), id.size()});
}

Json error_reply(std::string_view action, BrowserError code, const Json& request)
{
    Json reply(Json::value_t::object);
    reply["action"] = json_text(action);
    reply["error"] = json_text(browser_error_text(code));
    reply["errorCode"] = json_text(fmt::format("{}", browser_error_code(code)));
    if (request.is_object())
        if (const auto id = request.find("requestID"); id != request.end() && id->is_string())
            reply["requestID"] = *id;
    return reply;
}

Json handle_browser_message(const Json& request, BrowserConnection& connection, BrowserHost& host)
{
    const BrowserConnection::Locked locked = connection.lock();
    ConnectionState& state = locked.state;
    const std::string action(text_member(request, "action"));
    if (action.empty())
        return error_reply("", BrowserError::IncorrectAction, request);
    if (action == key_exchange_action)
        return key_exchange(state, request);
    // Comes before the vault is looked at, so a client that has not exchanged keys cannot cause an
    // unlock request.
    if (!state.keys)
        return error_reply(action, BrowserError::ClientPublicKeyNotReceived, request);
    const std::optional<std::string> hash =
        in_vault(host, [](vault::OpenVault& vault) { return database_hash(vault.database()); });
    if (!hash) {
        // Read from the outer request, as the message is not opened until a database is. The
        // unlock is only asked for: this request still ends in the error, and the client has to
        // send it again.
        if (text_member(request, "triggerUnlock") == "true")
            host.request_unlock();
        return error_reply(action, BrowserError::DatabaseNotOpened, request);
    }
    const std::string_view nonce = text_member(request, "nonce");
    std::optional<Json> message;
    if (const auto plain = open_message(*state.keys, text_member(request, "message"), nonce))
        message = read_json(plain->view());
    // The reply goes out under the request's nonce plus one. A nonce that cannot be incremented
    // gets the same error as a message that does not decrypt or does not parse.
    const std::optional<std::string> reply_nonce = increment_nonce(nonce);
    if (!message || !reply_nonce)
        return error_reply(action, BrowserError::CannotDecryptMessage, request);
    ActionResult result = dispatch(action, state, host, RequestContext{*hash, *message});
    if (!result)
        return error_reply(action, result.error(), request);
    return sealed_reply(action, std::move(*result), *reply_nonce, state, request);
}

}  // namespace tarnwick::browser
