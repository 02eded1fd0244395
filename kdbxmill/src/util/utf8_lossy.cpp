/*
 * Copies well-formed UTF-8 sequences into a string and puts U+FFFD in place of the rest. For a
 * byte of 0x80 or more, rule_for gives the sequence length and the range of the second byte, and
 * valid_length checks the bytes against that. The loop then advances by the valid length or by the
 * ill-formed one, at least 1 either way, so it ends.
 */
#include "util/utf8_lossy.hpp"

namespace kdbxmill {

namespace {

struct LeadRule {
    std::size_t length;       // 0: never a lead byte
    std::uint8_t second_low;  // the range the second byte must fall in
    std::uint8_t second_high;
};

LeadRule rule_for(std::uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    // Has to come before the E1 to EF range, which contains ED and would let surrogates through.
    if (lead == 0xED)
        return {3, 0x80, 0x9F};  // no surrogates
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, 0x80, 0xBF};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

// The length of the valid sequence at `at`, or 0 with `consumed` set to the ill-formed subpart.
std::size_t valid_length(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t& consumed)
{
    const LeadRule rule = rule_for(bytes[at]);
    consumed = 1;
    if (rule.length == 0 || at + 1 >= bytes.size() || bytes[at + 1] < rule.second_low || bytes[at + 1] > rule.second_high)
        return 0;
    for (std::size_t i = 2; i < rule.length; ++i) {
        // The bytes before `i` have fitted, so a failure here skips just those: F0 9F 98 41
        // consumes 3 and leaves 41 for the next turn.
        consumed = i;
        if (at + i >= bytes.size() || (bytes[at + i] & 0xC0) != 0x80)
            return 0;
    }
    return rule.length;
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] < 0x80) {
            text.push_back(static_cast<char>(bytes[at++]));
            continue;
        }
        std::size_t consumed = 0;
        const std::size_t length = valid_length(bytes, at, consumed);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            at += consumed;
            continue;
        }
        text.append(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
    }
    return text;
}

}  // namespace kdbxmill
