#pragma once
// The WebDAV passwords in the system keyring: one item per remote, found by the service
// "tarnwick" and the account "{user}@{address}". A seam, so that the supervision's own tests can
// run without a session bus; the program uses the Secret Service through libsecret.

#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

inline constexpr std::string_view keyring_service = "tarnwick";

struct KeyringFailure {
    // The item does not exist. An item there but left locked (its unlock prompt dismissed) is not
    // missing: like every other failure, it is told in the text.
    bool not_found = false;
    std::string text;
};

class Keyring {
public:
    virtual ~Keyring() = default;
    virtual kdbxmill::Result<kdbxmill::SecretText, KeyringFailure> read(std::string_view account) = 0;
    // Replaces the secret of an existing item.
    virtual kdbxmill::Result<void, KeyringFailure> store(std::string_view account, const kdbxmill::SecretText& secret) = 0;
    // A missing item is a failure with not_found set.
    virtual kdbxmill::Result<void, KeyringFailure> remove(std::string_view account) = 0;
};

// The Secret Service of the session bus, through libsecret. Calls block on the bus.
std::unique_ptr<Keyring> secret_service_keyring();

// "{}@{}": nothing is escaped.
std::string keyring_account(std::string_view username, std::string_view remote_url);

// The text a missing item reads as.
inline constexpr std::string_view keyring_not_found_text = "No matching entry found in secure storage";

}  // namespace tarnwick::app
