#pragma once
// A browser client written from what the KeePassXC-Browser extension sends: its own key pair,
// requests sealed with NaCl boxes (libsodium's crypto_box_easy, the layout of tweetnacl's
// nacl.box), replies opened and their nonce checked against the request's nonce plus one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "browser/browser_connection.hpp"
#include "browser/browser_host.hpp"
#include "browser/protocol_json.hpp"

namespace tarnwick::testing {

// The JSON text read into a value; the test fails on text that does not read.
browser::Json json(std::string_view text);

class BrowserTestClient {
public:
    BrowserTestClient();

    std::string public_key() const;
    // 24 random bytes in base64.
    static std::string new_nonce();
    // The nonce plus one as the extension computes it (byte 0 first, the carry onwards).
    static std::string incremented(std::string_view nonce);

    // {"action": "change-public-keys", "publicKey", "nonce", "clientID"}.
    browser::Json key_exchange_request(const std::string& nonce) const;
    // Takes the application's key from a successful key exchange reply; false for any other.
    bool accept_keys(const browser::Json& reply, const std::string& nonce);
    // The outer request with the inner message sealed under the nonce; `outer` adds members
    // (requestID, triggerUnlock) to the outer object.
    browser::Json request(std::string_view action, const browser::Json& message, const std::string& nonce,
                          const browser::Json& outer = browser::Json::object()) const;
    // The inner reply of a sealed reply whose nonce is the request's plus one; none otherwise.
    std::optional<browser::Json> open(const browser::Json& reply, const std::string& request_nonce) const;

private:
    std::array<std::uint8_t, 32> public_{};
    std::array<std::uint8_t, 32> secret_{};
    std::optional<std::array<std::uint8_t, 32>> server_;
};

// One client on one connection, its requests handled as the listener hands them on.
class BrowserSession {
public:
    explicit BrowserSession(browser::BrowserHost& host) : host_(host) {}

    browser::Json send(const browser::Json& request);
    // A key exchange that must succeed.
    void exchange_keys();

    struct Reply {
        browser::Json outer;
        std::optional<browser::Json> inner;  // the opened reply when it was sealed and opens
    };
    // The action with the message, sealed under a fresh nonce.
    Reply call(std::string_view action, const browser::Json& message = browser::Json::object(),
               const browser::Json& outer = browser::Json::object());
    // associate answered by the host's script with the name; the association is the client's.
    Reply associate(const std::string& id_key = {});

    BrowserTestClient client;
    browser::BrowserConnection connection;

private:
    browser::BrowserHost& host_;
};

}  // namespace tarnwick::testing
