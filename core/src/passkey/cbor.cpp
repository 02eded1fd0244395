/*
 * Appends CBOR items to a byte vector. Each kind of item writes its head through append_head,
 * which picks the shortest form, and strings then add their bytes.
 */
#include "passkey/cbor.hpp"

namespace tarnwick::passkey::cbor {

namespace {

enum MajorType : std::uint8_t { Unsigned = 0, Negative = 1, Bytes = 2, Text = 3, Map = 5 };

void append_head(std::vector<std::uint8_t>& out, MajorType type, std::uint64_t argument)
{
    // The major type fills the top three bits: a map of 3 pairs is 0xA0 | 3 = 0xA3.
    const auto major = static_cast<std::uint8_t>(type << 5);
    if (argument < 24) {
        out.push_back(static_cast<std::uint8_t>(major | argument));
        return;
    }
    // A length of 300 needs two bytes, so a byte string that long starts 0x59 0x01 0x2C.
    int width = 8;
    std::uint8_t extra = 27;
    if (argument <= 0xFF) {
        width = 1;
        extra = 24;
    } else if (argument <= 0xFFFF) {
        width = 2;
        extra = 25;
    } else if (argument <= 0xFFFFFFFF) {
        width = 4;
        extra = 26;
    }
    out.push_back(static_cast<std::uint8_t>(major | extra));
    for (int k = width - 1; k >= 0; --k)
        out.push_back(static_cast<std::uint8_t>(argument >> (8 * k)));
}

}  // namespace

void append_int(std::vector<std::uint8_t>& out, std::int64_t value)
{
    // CBOR stores a negative n as -1 - n, so -7 becomes 6; adding 1 before negating keeps the
    // smallest int64 from overflowing.
    if (value >= 0)
        append_head(out, Unsigned, static_cast<std::uint64_t>(value));
    else
        append_head(out, Negative, static_cast<std::uint64_t>(-(value + 1)));
}

void append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes)
{
    append_head(out, Bytes, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void append_text(std::vector<std::uint8_t>& out, std::string_view text)
{
    append_head(out, Text, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

void append_map(std::vector<std::uint8_t>& out, std::uint64_t pairs)
{
    append_head(out, Map, pairs);
}

}  // namespace tarnwick::passkey::cbor
