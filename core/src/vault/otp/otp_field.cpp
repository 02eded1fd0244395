/*
 * Decides the value of the one-time-code field: none, the address as typed, or an address built
 * from a bare secret. An address is recognised by its prefix alone and is not parsed here. A bare
 * secret is cleaned and checked first, which lets the builder append it without percent-encoding.
 */
#include "vault/otp/otp_field.hpp"

#include <string>

#include "text/unicode/trim.hpp"
#include "vault/otp/percent_encode.hpp"

namespace tarnwick::vault {

namespace {

using kdbxmill::SecretBytes;

constexpr std::size_t shortest_secret = 16;

bool is_base32_symbol(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
}

std::optional<SecretBytes> clean_base32_secret(std::string_view text)
{
    SecretBytes cleaned = SecretBytes::with_capacity(text.size());
    for (const char ch : text) {
        if (ch == ' ' || ch == '-')
            continue;
        cleaned.push_back(static_cast<std::uint8_t>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch));
    }
    std::size_t length = cleaned.size();
    // Only the trailing run is cut; a "=" further in stays and fails the symbol check below.
    while (length > 0 && cleaned.data()[length - 1] == '=')
        --length;
    cleaned.resize(length);
    // Counted after cleaning, so separators and padding do not help to reach the minimum: 16
    // symbols carry 80 bits, a key of 10 bytes.
    if (cleaned.size() < shortest_secret)
        return std::nullopt;
    for (const std::uint8_t c : cleaned.span()) {
        if (!is_base32_symbol(c))
            return std::nullopt;
    }
    return cleaned;
}

kdbxmill::SecretText totp_address(const SecretBytes& secret, std::string_view label)
{
    const std::string encoded = percent_encode(label);
    constexpr std::string_view scheme = "otpauth://totp/", secret_key = "?secret=", issuer_key = "&issuer=",
                               tail = "&digits=6&period=30";
    // The exact final size, the encoded label counted twice for its use as label and issuer, so
    // the appends below need not grow the buffer.
    SecretBytes address = SecretBytes::with_capacity(scheme.size() + secret_key.size() + issuer_key.size() +
                                                     tail.size() + 2 * encoded.size() + secret.size());
    address.extend(scheme);
    address.extend(encoded);
    address.extend(secret_key);
    address.extend(secret.span());
    address.extend(issuer_key);
    address.extend(encoded);
    address.extend(tail);
    return kdbxmill::SecretText(std::move(address));
}

}  // namespace

kdbxmill::Result<std::optional<kdbxmill::SecretText>, VaultError> otp_field_value(std::string_view given,
                                                                                  std::string_view label)
{
    // Tested before trimming: text of white space alone does not remove the field but goes on as
    // an empty secret and is refused.
    if (given.empty())
        return std::nullopt;
    const std::string_view trimmed = unicode::trim_white_space(given);
    if (trimmed.starts_with("otpauth://"))
        return kdbxmill::SecretText(trimmed);
    const std::optional<SecretBytes> secret = clean_base32_secret(trimmed);
    if (!secret)
        return kdbxmill::fail(VaultError{VaultError::Message{"That is neither an otpauth:// address nor a base32 secret."}});
    return totp_address(*secret, label);
}

}  // namespace tarnwick::vault
