/*
 * Turns a one-time-code secret as typed into key bytes, in two steps. Cleaning drops separators
 * and raises ASCII letters to upper case but refuses nothing; decoding then reads the result as
 * Base32 and is where a bad character fails. Decoding does not accept lower case, spaces or
 * dashes, so cleaning has to come first.
 */
#include "vault/otp_secret.hpp"

#include <cstdint>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tarnwick::vault {

namespace {

std::optional<std::uint8_t> base32_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint8_t>(c - 'A');
    if (c >= '2' && c <= '7')
        return static_cast<std::uint8_t>(c - '2' + 26);
    // Padding counts as zero bits so that a padded group is packed like a full one;
    // decode_otp_secret cuts the surplus bytes off afterwards.
    if (c == '=')
        return 0;
    return std::nullopt;
}

}  // namespace

kdbxmill::SecretBytes clean_otp_secret(std::string_view value)
{
    // The output is never longer than the input, so this capacity suffices and the secret is not
    // copied by growth.
    auto cleaned = kdbxmill::SecretBytes::with_capacity(value.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    const auto length = static_cast<std::int64_t>(value.size());
    for (std::int64_t at = 0; at < length;) {
        const std::int64_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT gives a negative c for ill-formed UTF-8; those bytes are kept below, and
        // decoding refuses them.
        if (c == '-' || (c >= 0 && u_isUWhiteSpace(c)))
            continue;
        if (c >= 'a' && c <= 'z') {
            cleaned.push_back(static_cast<std::uint8_t>(c - 'a' + 'A'));
            continue;
        }
        cleaned.extend(std::span(bytes + start, static_cast<std::size_t>(at - start)));
    }
    return cleaned;
}

kdbxmill::Result<kdbxmill::SecretBytes, OtpError> decode_otp_secret(std::string_view cleaned)
{
    std::size_t padding = 0;
    while (padding < 6 && padding < cleaned.size() && cleaned[cleaned.size() - 1 - padding] == '=')
        ++padding;
    // Only whole bytes count: "MZXW6===" has three padding characters, so 5 * 5 / 8 = 3 bytes
    // remain of the five its group yields.
    const std::size_t key_length = (cleaned.size() - padding) * 5 / 8;

    auto key = kdbxmill::SecretBytes::with_capacity((cleaned.size() + 7) / 8 * 5);
    for (std::size_t group = 0; group < cleaned.size(); group += 8) {
        // Eight characters of five bits each give five bytes; a short last group is filled with
        // zero values.
        std::uint64_t bits = 0;
        for (std::size_t i = group; i < group + 8; ++i) {
            const auto value = i < cleaned.size() ? base32_value(cleaned[i]) : std::optional<std::uint8_t>(0);
            if (!value) {
                kdbxmill::secure_wipe(&bits, sizeof bits);
                return kdbxmill::fail(OtpError{"Base32 decoding error"});
            }
            bits = bits << 5 | *value;
        }
        // The group's 40 bits leave highest byte first, at shifts 32, 24, 16, 8 and 0.
        for (int shift = 32; shift >= 0; shift -= 8)
            key.push_back(static_cast<std::uint8_t>(bits >> shift));
        kdbxmill::secure_wipe(&bits, sizeof bits);
    }
    key.resize(key_length);
    return key;
}

}  // namespace tarnwick::vault
