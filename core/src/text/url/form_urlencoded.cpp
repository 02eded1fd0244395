/*
 * Splits form text into pieces with a shrinking view of the input, then decodes each name and
 * value separately, so an escaped "&" or "=" never splits anything.
 */
#include "text/url/form_urlencoded.hpp"

#include "text/url/percent_encode.hpp"
#include "util/utf8.hpp"

namespace tarnwick::url {

namespace {

kdbxmill::SecretBytes decode_form_text(std::string_view text)
{
    // The "+" has to go before the percent escapes are decoded: "a+b%2Bc" becomes "a b+c", while
    // the other order would lose the escaped plus.
    kdbxmill::SecretBytes plus_as_space(text);
    for (std::uint8_t& byte : plus_as_space.span())
        if (byte == '+')
            byte = ' ';
    kdbxmill::SecretBytes decoded = percent_decode(plus_as_space.view());
    if (kdbxmill::is_valid_utf8(decoded.view()))
        return decoded;
    return kdbxmill::utf8_lossy_secret(decoded.view());
}

}  // namespace

std::vector<FormPair> parse_form_urlencoded(std::string_view input)
{
    std::vector<FormPair> pairs;
    while (!input.empty()) {
        const std::size_t amp = input.find('&');
        const std::string_view piece = input.substr(0, amp);
        // Without the npos case, amp + 1 would wrap to 0 and the loop would never end.
        input.remove_prefix(amp == std::string_view::npos ? input.size() : amp + 1);
        if (piece.empty())
            continue;
        const std::size_t equals = piece.find('=');
        const std::string_view name = piece.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
        pairs.push_back(FormPair{decode_form_text(name), decode_form_text(value)});
    }
    return pairs;
}

}  // namespace tarnwick::url
