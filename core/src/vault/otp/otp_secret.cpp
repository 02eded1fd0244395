/*
 * Turns the text of a secret into key bytes in two steps. Cleaning refuses nothing; decoding
 * refuses any character without a base32 value. Decoding needs cleaned text, because lower-case
 * letters, spaces and "-" have no value here. No minimum length applies: empty text gives an empty
 * key.
 */
#include "vault/otp/otp_secret.hpp"

#include <cstdint>
#include <optional>

#include "util/utf8.hpp"

namespace tarnwick::vault {

namespace {

std::optional<std::uint8_t> base32_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint8_t>(c - 'A');
    if (c >= '2' && c <= '7')
        return static_cast<std::uint8_t>(c - '2' + 26);
    if (c == '=')
        return 0;
    return std::nullopt;
}

}  // namespace

kdbxmill::SecretBytes clean_otp_secret(std::string_view value)
{
    auto cleaned = kdbxmill::SecretBytes::with_capacity(value.size());
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t start = at;
        // Moves `at` past what it read, which is what advances the loop. Bytes that do not decode
        // are copied unchanged below, for the decoder to refuse.
        const auto c = kdbxmill::utf8_decode(value, at);
        if (c && (*c == '-' || kdbxmill::is_white_space(*c)))
            continue;
        if (c && *c >= 'a' && *c <= 'z') {
            cleaned.push_back(static_cast<std::uint8_t>(*c - 'a' + 'A'));
            continue;
        }
        cleaned.extend(value.substr(start, at - start));
    }
    return cleaned;
}

kdbxmill::Result<kdbxmill::SecretBytes, OtpError> decode_otp_secret(std::string_view cleaned)
{
    std::size_t padding = 0;
    // A seventh trailing "=" counts as a character worth five zero bits.
    while (padding < 6 && padding < cleaned.size() && cleaned[cleaned.size() - 1 - padding] == '=')
        ++padding;
    // "MZXW6===" has 3 padding characters, so 5 * 5 / 8 gives 3 bytes; the unpadded "MZXW6" gives
    // the same 3.
    const std::size_t key_length = (cleaned.size() - padding) * 5 / 8;

    auto key = kdbxmill::SecretBytes::with_capacity((cleaned.size() + 7) / 8 * 5);
    for (std::size_t group = 0; group < cleaned.size(); group += 8) {
        // Eight characters of five bits each give five bytes; a short last group is filled with
        // zero values.
        std::uint64_t bits = 0;
        for (std::size_t i = group; i < group + 8; ++i) {
            const auto value = i < cleaned.size() ? base32_value(cleaned[i]) : std::optional<std::uint8_t>(0);
            if (!value) {
                // The group's bits are part of the secret and sit in a plain integer, so both ways
                // out of the group wipe them.
                kdbxmill::secure_wipe(&bits, sizeof bits);
                return kdbxmill::fail(OtpError{"Base32 decoding error"});
            }
            bits = bits << 5 | *value;
        }
        for (int shift = 32; shift >= 0; shift -= 8)
            key.push_back(static_cast<std::uint8_t>(bits >> shift));
        kdbxmill::secure_wipe(&bits, sizeof bits);
    }
    // Every group appended five bytes, so this cuts off those that came from padding or fill.
    key.resize(key_length);
    return key;
}

}  // namespace tarnwick::vault
