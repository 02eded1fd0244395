/*
 * Joins the credentials in one buffer, then writes the scheme and their Base64 text into a second,
 * both sized up front.
 */
#include "sync/basic_authorization.hpp"

#include <botan/base64.h>

namespace tarnwick::sync {

kdbxmill::SecretBytes basic_authorization(std::string_view username, std::string_view password)
{
    kdbxmill::SecretBytes credentials = kdbxmill::SecretBytes::with_capacity(username.size() + 1 + password.size());
    credentials.extend(username);
    credentials.extend(std::string_view(":"));
    credentials.extend(password);

    constexpr std::string_view scheme = "Basic ";
    // An upper bound with padding counted: the 9 bytes of "user:pass" need 12 characters, so the
    // value takes 18.
    const std::size_t encoded_size = Botan::base64_encode_max_output(credentials.size());
    kdbxmill::SecretBytes value = kdbxmill::SecretBytes::with_capacity(scheme.size() + encoded_size);
    value.extend(scheme);
    // Encoded straight into the wiping buffer: Botan's string-returning form would leave a copy.
    std::size_t consumed = 0;
    const std::size_t written = Botan::base64_encode(reinterpret_cast<char*>(value.spare().data()),
                                                     credentials.data(), credentials.size(), consumed, true);
    // The encoder wrote into spare room, which becomes part of the value only here.
    value.commit(written);
    return value;
}

}  // namespace tarnwick::sync
