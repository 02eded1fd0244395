/*
 * Builds passkey requests as JSON and sends them over a browser session that is already paired
 * with the vault. Construction opens the vault, exchanges keys and associates, in that order. For
 * a registration or a sign-in the host's answer is queued first, then the caller's options are
 * merged over a working default request and the message is sent. The free functions at the end
 * take error codes and bytes out of the replies.
 */
#include "support/passkey_fixture.hpp"

#include <stdexcept>

#include "text/base64_lenient.hpp"

namespace tarnwick::testing {

namespace {

// JSON merge patch rules apply: nested objects merge member by member, a null removes a member and
// an array is replaced whole. {"rp": {"id": null}} drops rp.id but keeps rp.name.
browser::Json merged(std::string_view base, std::string_view over)
{
    browser::Json value = json(base);
    value.merge_patch(json(over));
    return value;
}

}  // namespace

PasskeySession::PasskeySession(std::optional<kdbxmill::Database> db) : vault(std::move(db))
{
    session.exchange_keys();
    // The answer to the pairing question has to be queued before associate, which leads the host
    // to ask it.
    vault.host.pairing_answers.push_back("laptop");
    if (!session.associate().inner)
        throw std::runtime_error("the pairing failed");
}

BrowserSession::Reply PasskeySession::call(std::string_view action, std::string_view public_key, std::string_view origin,
                                           std::string_view extra)
{
    // The extra members come first, so a publicKey or origin among them is overwritten by the
    // arguments. public_key is parsed as JSON text, while origin is plain text.
    browser::Json message = json(extra);
    message["publicKey"] = json(public_key);
    message["origin"] = browser::json_text(origin);
    return session.call(action, message);
}

BrowserSession::Reply PasskeySession::register_passkey(browser::PasskeyCreateAnswer answer, std::string_view options,
                                                       std::string_view extra)
{
    vault.host.create_answers.push_back(std::move(answer));
    const std::string base = std::string(R"({"challenge": ")") + std::string(passkey_challenge) +
                             R"(", "rp": {"id": "example.com", "name": "Example"},
                                "user": {"id": "dXNlci0x", "name": "alice", "displayName": "Alice"},
                                "pubKeyCredParams": [{"type": "public-key", "alg": -7}]})";
    const browser::Json public_key = merged(base, options);
    browser::Json message = json(extra);
    // The options change only publicKey; members of `extra` stand beside it at the top of the
    // message.
    message["publicKey"] = public_key;
    message["origin"] = browser::json_text(passkey_origin);
    return session.call("passkeys-register", message);
}

BrowserSession::Reply PasskeySession::sign_in(std::optional<std::string> answer, std::string_view options)
{
    vault.host.sign_in_answers.push_back(std::move(answer));
    const std::string base =
        std::string(R"({"challenge": ")") + std::string(passkey_challenge) + R"(", "rpId": "example.com"})";
    browser::Json message(browser::Json::value_t::object);
    message["publicKey"] = merged(base, options);
    message["origin"] = browser::json_text(passkey_origin);
    return session.call("passkeys-get", message);
}

int passkey_error(const BrowserSession::Reply& reply)
{
    // The checks go from the outside in, because reading a missing member of a const JSON object
    // is undefined. A code that isn't an integer also gives -1.
    if (!reply.inner || !reply.inner->contains("response"))
        return -1;
    const browser::Json& response = (*reply.inner)["response"];
    if (!response.is_object() || !response.contains("errorCode") || !response["errorCode"].is_number_integer())
        return -1;
    return response["errorCode"].get<int>();
}

std::string protocol_error(const BrowserSession::Reply& reply)
{
    // This reads the outer, unsealed message, whereas passkey_error looks inside the sealed one.
    return std::string(browser::text_member(reply.outer, "errorCode"));
}

std::string decoded_base64(const browser::Json& text)
{
    // The value must be a JSON string; get_ref throws for other types.
    return std::string(text::decode_base64_lenient(text.get_ref<const browser::WipingString&>().c_str())->view());
}

}  // namespace tarnwick::testing
