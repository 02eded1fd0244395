/*
 * Turns a one-time code into an otpauth address, or into an error text. import_otp refuses
 * unusable values first, then encodes the secret, builds the label and appends the parameters in a
 * fixed order, with the issuer only when there is one.
 */
#include "import/otp/import_otp.hpp"

#include <array>

#include <fmt/format.h>

#include "vault/otp/percent_encode.hpp"

namespace tarnwick::imports {
namespace {

constexpr std::string_view base32_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::array<std::string_view, 3> algorithms = {"SHA1", "SHA256", "SHA512"};

// Compares a cleaned copy but returns the matching constant, so the view stays valid after the
// local name is gone: "sha-256" gives "SHA256".
std::optional<std::string_view> normalised_algorithm(std::string_view algorithm)
{
    std::string name;
    for (const char c : algorithm) {
        if (c == '-')
            continue;
        name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    for (const std::string_view known : algorithms) {
        if (name == known)
            return known;
    }
    return std::nullopt;
}

std::string label_of(const OtpCode& code)
{
    if (code.issuer && code.account)
        return fmt::format("{}:{}", vault::percent_encode(*code.issuer), vault::percent_encode(*code.account));
    if (code.issuer)
        return vault::percent_encode(*code.issuer);
    return vault::percent_encode(code.account.value_or(code.title));
}

}  // namespace

kdbxmill::SecretBytes base32_encode(std::span<const std::uint8_t> bytes)
{
    // Rounds up to whole 5-bit characters: 1 byte gives (8 + 4) / 5 = 2, 20 bytes give 32.
    kdbxmill::SecretBytes text = kdbxmill::SecretBytes::with_capacity((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const std::uint8_t byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        // At most 4 unwritten bits carry over between bytes; older ones stay in the buffer but the
        // mask drops them. The single byte 0x66 emits 12, M, and leaves 3 bits, which the last
        // step pads with zeros to 24, Y.
        while (bits >= 5) {
            bits -= 5;
            text.push_back(static_cast<std::uint8_t>(base32_alphabet[(buffer >> bits) & 0x1F]));
        }
    }
    if (bits > 0)
        text.push_back(static_cast<std::uint8_t>(base32_alphabet[(buffer << (5 - bits)) & 0x1F]));
    buffer = 0;
    return text;
}

kdbxmill::Result<kdbxmill::SecretText, std::string> import_otp(const OtpCode& code)
{
    if (code.secret.empty())
        return kdbxmill::fail(std::string("the one-time code has no secret"));
    if (code.period == 0)
        return kdbxmill::fail(std::string("the one-time code has a period of zero seconds"));
    if (code.digits < 6 || code.digits > 8)
        return kdbxmill::fail(fmt::format("the one-time code has {} digits", code.digits));
    const std::optional<std::string_view> algorithm = normalised_algorithm(code.algorithm);
    if (!algorithm)
        return kdbxmill::fail(fmt::format("the one-time code uses the unknown algorithm {}", code.algorithm));
    const kdbxmill::SecretBytes secret = base32_encode(code.secret);
    // The secret is appended from its wiping buffer and not formatted, so no ordinary string holds
    // it.
    kdbxmill::SecretBytes address;
    address.extend(fmt::format("otpauth://totp/{}?secret=", label_of(code)));
    address.extend(secret.view());
    if (code.issuer)
        address.extend("&issuer=" + vault::percent_encode(*code.issuer));
    address.extend(fmt::format("&digits={}&period={}&algorithm={}", code.digits, code.period, *algorithm));
    return kdbxmill::SecretText(std::move(address));
}

}  // namespace tarnwick::imports
