#include "util/utf8.hpp"

namespace kdbxmill {

Utf8Step utf8_step(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return {1, false, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size())
            return {i, false, true};
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (i == 1 ? (byte < low || byte > high) : (byte & 0xc0) != 0x80)
            return {i, false, false};
    }
    return {length, true, false};
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (!step.valid)
            return false;
        at += step.length;
    }
    return true;
}

SecretBytes utf8_lossy_secret(std::string_view text)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    SecretBytes out = SecretBytes::with_capacity(text.size() * replacement.size());
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (!step.valid) {
            out.extend(text.substr(run, at - run));
            out.extend(replacement);
            run = at + step.length;
        }
        at += step.length;
    }
    out.extend(text.substr(run));
    return out;
}

}  // namespace kdbxmill
