/*
 * Plays the browser's side of the protocol against a browser host within the test process. A key
 * exchange in plain JSON comes first and stores the application's public key; after that, messages
 * are sealed with it and the client's secret key, and replies are opened with the same pair. Each
 * call draws a nonce and keeps it, because the reply is accepted only under that nonce plus one.
 * BrowserSession joins one client to one connection and runs these steps in order.
 */
#include "support/browser_client.hpp"

#include <stdexcept>
#include <vector>

#include <sodium.h>

#include "browser/request.hpp"

namespace tarnwick::testing {
namespace {

std::string base64(const std::uint8_t* bytes, std::size_t size)
{
    // The length macro counts the terminating NUL that libsodium writes, and pop_back removes it:
    // 24 bytes need 33 places and leave 32 characters.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

std::vector<std::uint8_t> unbase64(std::string_view text)
{
    // Decoded bytes are fewer than the characters they came from, so the text's size is room
    // enough; resize then cuts to the real length. Malformed text gives an empty vector, which
    // callers notice by its size.
    std::vector<std::uint8_t> bytes(text.size());
    std::size_t size = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    bytes.resize(size);
    return bytes;
}

std::string text_of(const browser::Json& value, std::string_view key)
{
    return std::string(browser::text_member(value, key));
}

}  // namespace

browser::Json json(std::string_view text)
{
    std::optional<browser::Json> value = browser::read_json(text);
    if (!value)
        throw std::invalid_argument("not JSON: " + std::string(text));
    return std::move(*value);
}

BrowserTestClient::BrowserTestClient()
{
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure. It has to come before the key pair is made.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium does not start");
    crypto_box_keypair(public_.data(), secret_.data());
}

std::string BrowserTestClient::public_key() const { return base64(public_.data(), public_.size()); }

std::string BrowserTestClient::new_nonce()
{
    std::array<std::uint8_t, 24> nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    return base64(nonce.data(), nonce.size());
}

std::string BrowserTestClient::incremented(std::string_view nonce)
{
    std::vector<std::uint8_t> bytes = unbase64(nonce);
    // The carry starts at 1, which is the increment itself. Bytes ff 00 become 00 01: 1 + 255 =
    // 256 stores 0 and carries 1 into the next byte. If every byte is ff, the nonce wraps to
    // zeros.
    unsigned carry = 1;
    for (std::uint8_t& byte : bytes) {
        carry += byte;
        byte = static_cast<std::uint8_t>(carry);
        carry >>= 8;
    }
    return base64(bytes.data(), bytes.size());
}

browser::Json BrowserTestClient::key_exchange_request(const std::string& nonce) const
{
    browser::Json request = browser::Json::object();
    request["action"] = "change-public-keys";
    request["publicKey"] = public_key();
    request["nonce"] = nonce;
    request["clientID"] = new_nonce();
    return request;
}

bool BrowserTestClient::accept_keys(const browser::Json& reply, const std::string& nonce)
{
    // success is compared as the text "true", not as a JSON boolean. A refused reply leaves
    // server_ as it was, so a key from an earlier exchange stays in use.
    if (text_of(reply, "success") != "true" || text_of(reply, "nonce") != incremented(nonce))
        return false;
    const std::vector<std::uint8_t> key = unbase64(text_of(reply, "publicKey"));
    if (key.size() != 32)
        return false;
    server_.emplace();
    std::copy(key.begin(), key.end(), server_->begin());
    return true;
}

browser::Json BrowserTestClient::request(std::string_view action, const browser::Json& message,
                                         const std::string& nonce, const browser::Json& outer) const
{
    if (!server_)
        throw std::logic_error("no key exchange yet");
    const kdbxmill::SecretBytes plain = browser::write_json(message);
    const std::vector<std::uint8_t> nonce_bytes = unbase64(nonce);
    // The box is longer than the message by the authentication tag of 16 bytes, so 100 bytes seal
    // to 116. The nonce must decode to 24 bytes, as crypto_box_easy reads that many.
    std::vector<std::uint8_t> sealed(plain.size() + crypto_box_MACBYTES);
    if (crypto_box_easy(sealed.data(), plain.data(), plain.size(), nonce_bytes.data(), server_->data(),
                        secret_.data()) != 0)
        throw std::runtime_error("the request does not seal");
    // The extra members are copied first, so the four set below win over members of the same name
    // in outer.
    browser::Json request = outer;
    request["action"] = std::string(action);
    request["message"] = base64(sealed.data(), sealed.size());
    request["nonce"] = nonce;
    request["clientID"] = "test-client";
    return request;
}

std::optional<browser::Json> BrowserTestClient::open(const browser::Json& reply, const std::string& request_nonce) const
{
    const std::string nonce = text_of(reply, "nonce");
    if (!server_ || nonce != incremented(request_nonce))
        return std::nullopt;
    const std::vector<std::uint8_t> sealed = unbase64(text_of(reply, "message"));
    const std::vector<std::uint8_t> nonce_bytes = unbase64(nonce);
    // A box shorter than its tag would make the subtraction below wrap round to a huge size.
    if (sealed.size() < crypto_box_MACBYTES || nonce_bytes.size() != 24)
        return std::nullopt;
    std::vector<std::uint8_t> plain(sealed.size() - crypto_box_MACBYTES);
    if (crypto_box_open_easy(plain.data(), sealed.data(), sealed.size(), nonce_bytes.data(), server_->data(),
                             secret_.data()) != 0)
        return std::nullopt;
    std::optional<browser::Json> inner =
        browser::read_json(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    // The nonce inside the box must equal the one outside, which ties the sealed content to this
    // reply. A sealed reply without success "true" counts as none, too.
    if (!inner || text_of(*inner, "nonce") != nonce || text_of(*inner, "success") != "true")
        return std::nullopt;
    return inner;
}

browser::Json BrowserSession::send(const browser::Json& request)
{
    // The same connection object goes along with each request, so what the host keeps in it lasts
    // from the key exchange to later calls.
    return browser::handle_browser_message(request, connection, host_);
}

void BrowserSession::exchange_keys()
{
    // The nonce is kept in a variable because accept_keys needs it again to check the reply. Until
    // this has succeeded, call throws std::logic_error.
    const std::string nonce = BrowserTestClient::new_nonce();
    if (!client.accept_keys(send(client.key_exchange_request(nonce)), nonce))
        throw std::runtime_error("the key exchange failed");
}

BrowserSession::Reply BrowserSession::call(std::string_view action, const browser::Json& message,
                                           const browser::Json& outer)
{
    const std::string nonce = BrowserTestClient::new_nonce();
    Reply reply{send(client.request(action, message, nonce, outer)), std::nullopt};
    // A reply without a message was not sealed, so inner stays empty and the test reads the outer
    // object instead.
    if (reply.outer.contains("message"))
        reply.inner = client.open(reply.outer, nonce);
    return reply;
}

BrowserSession::Reply BrowserSession::associate(const std::string& id_key)
{
    browser::Json message = browser::Json::object();
    // call puts the action in the outer object alone, so the sealed message has to carry its own.
    message["action"] = browser::json_text("associate");
    message["key"] = browser::json_text(client.public_key());
    // With an empty id_key the member is left out altogether, not sent as empty text.
    if (!id_key.empty())
        message["idKey"] = browser::json_text(id_key);
    return call("associate", message);
}

}  // namespace tarnwick::testing
