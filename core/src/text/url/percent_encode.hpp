#pragma once
// Percent-encode sets and percent-encoding of UTF-8 text, as URLs and form bodies use them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/hex_digit.hpp"
#include "util/secret.hpp"

namespace tarnwick::url {

// A set of bytes to be written as "%XX". Every byte from 0x7F up belongs to every set, so a
// UTF-8 sequence is always encoded whole.
class EncodeSet {
public:
    constexpr bool contains(std::uint8_t byte) const
    {
        return byte >= 0x7F || ((ascii_[byte / 64] >> (byte % 64)) & 1) != 0;
    }

    // This set with the given ASCII characters added.
    constexpr EncodeSet with(std::string_view characters) const
    {
        EncodeSet set = *this;
        for (const char c : characters) {
            const auto byte = static_cast<std::uint8_t>(c);
            set.ascii_[byte / 64 % 2] |= std::uint64_t{1} << (byte % 64);
        }
        return set;
    }

    // The sets of the Standard, made at compile time. The C0 control set: the C0 controls (and
    // every byte from 0x7F up).
    static consteval EncodeSet c0_control()
    {
        EncodeSet set;
        set.ascii_[0] = 0xFFFFFFFF;
        return set;
    }
    static consteval EncodeSet fragment() { return c0_control().with(" \"<>`"); }
    static consteval EncodeSet query() { return c0_control().with(" \"#<>"); }
    static consteval EncodeSet special_query() { return query().with("'"); }
    static consteval EncodeSet path() { return query().with("?`{}"); }
    static consteval EncodeSet userinfo() { return path().with("/:;=@[\\]^|"); }
    static consteval EncodeSet component() { return userinfo().with("$%&+,"); }
    static consteval EncodeSet form_urlencoded() { return component().with("!'()~"); }

private:
    std::array<std::uint64_t, 2> ascii_{};  // bit b of word b / 64: byte b is in the set
};

// The text with every byte of the set written as "%XX" (upper-case hex digits).
std::string percent_encode(std::string_view text, EncodeSet set);
// The same, appended to a secret buffer.
void percent_encode_into(std::string_view text, EncodeSet set, kdbxmill::SecretBytes& out);

// The value of a hex digit of either case, as the parsers here ask for it.
inline std::optional<std::uint8_t> hex_digit_value(char c)
{
    const int value = kdbxmill::hex_digit_value(c);
    return value < 0 ? std::nullopt : std::optional(static_cast<std::uint8_t>(value));
}

// The bytes with every "%XX" of two hex digits decoded; a "%" not followed by two hex digits
// stays as it is. The result may be any bytes, valid UTF-8 or not.
kdbxmill::SecretBytes percent_decode(std::string_view text);

}  // namespace tarnwick::url
