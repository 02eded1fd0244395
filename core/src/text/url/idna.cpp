// Domain to ASCII: UTS #46 through ICU, non-transitional, CheckBidi and CheckJoiners on,
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off (ICU checks those always; their error
// bits are ignored here).

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include <unicode/uidna.h>

#include "text/url/host_parser.hpp"
#include "util/panic.hpp"

namespace tarnwick::url::detail {

namespace {

// What ICU reports but the Standard's flags leave unchecked.
constexpr std::uint32_t ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU's UTS #46 instance is immutable once opened and may be shared between threads.
const UIDNA& uts46()
{
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                                UIDNA_NONTRANSITIONAL_TO_ASCII |
                                                UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                            &status);
        if (U_FAILURE(status) || idna == nullptr)
            kdbxmill::panic("ICU could not open its UTS #46 data");
        return idna;
    }();
    return *instance;
}

bool is_ascii(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_ace_label(std::string_view domain)
{
    for (std::size_t start = 0; start <= domain.size();) {
        const std::size_t dot = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, dot - start);
        if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
            label[2] == '-' && label[3] == '-')
            return true;
        start = dot + 1;
    }
    return false;
}

}  // namespace

kdbxmill::Result<std::string, ParseError> domain_to_ascii(std::string_view domain)
{
    const auto invalid = kdbxmill::fail(ParseError{ParseError::Kind::InvalidInternationalDomain});
    // An ASCII domain without Punycode labels comes out of UTS #46 lower-cased and nothing else.
    if (is_ascii(domain) && !has_ace_label(domain)) {
        std::string out(domain);
        std::ranges::transform(out, out.begin(), ascii_lower);
        return out;
    }
    if (domain.size() > INT32_MAX / 4)
        return invalid;
    std::string out(std::max<std::size_t>(64, domain.size() * 2 + 16), '\0');
    for (;;) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length =
            uidna_nameToASCII_UTF8(&uts46(), domain.data(), static_cast<std::int32_t>(domain.size()),
                                   out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && length > static_cast<std::int32_t>(out.size())) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0)
            return invalid;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
}

}  // namespace tarnwick::url::detail
