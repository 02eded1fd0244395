/*
 * Runs tables of texts through two lenient readers of user-supplied text, one for web addresses
 * and one for base64. Each row pairs a text with the expected result, or with none where the
 * reader must refuse it. The loops first compare whether there is a result at all and only then
 * the result, so each row is independent of the others.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "text/base64_lenient.hpp"
#include "text/url/web_address.hpp"

namespace tarnwick {
namespace {

TEST(WebAddress, ReadsHttpAndHttpsAddressesWithHttpsForTextsWithoutScheme)
{
    const struct {
        std::string_view text;
        std::optional<std::string_view> href;  // none: no web address
    } cases[] = {
        {"https://example.com/login?a=1#x", "https://example.com/login?a=1#x"},
        {"example.com", "https://example.com/"},
        {"example.com:8443/a", "https://example.com:8443/a"},
        {"HTTP://Example.COM:80/", "http://example.com/"},  // default port left out, host lowercased
        {"https://example.com:443", "https://example.com/"},
        {"\u00a0 https://example.com \u3000", "https://example.com/"},  // Unicode white space trimmed
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"ftp://example.com/", std::nullopt},
        {"mailto:a@example.com", "https://mailto:a@example.com/"},  // no "://": read after https://
        {"file:///etc/passwd", std::nullopt},
        {"https://", std::nullopt},
        {"http://exa mple.com/", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<url::Url> address = url::url_host(c.text);
        // Must be an ASSERT: past it, an address implies an expected href, so *c.href is valid.
        ASSERT_EQ(address.has_value(), c.href.has_value()) << c.text;
        if (address) {
            EXPECT_EQ(address->href(), *c.href) << c.text;
        }
    }
}

TEST(Base64Lenient, ReadsEitherAlphabetWithOrWithoutPaddingAndWhiteSpace)
{
    // The two alphabets may mix within one text, and padding may be short but not too long. In
    // "Zg" the g is 100000, whose low four bits are unused and zero; the h of "Zh" is 100001, so a
    // set bit would be lost and the text is refused.
    const struct {
        std::string_view text;
        std::optional<std::string_view> bytes;
    } cases[] = {
        {"", ""},
        {"Zg", "f"},
        {"Zg==", "f"},
        {"Zg=", "f"},
        {"Zm8", "fo"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {" Zm\n9v\t\r\f", "foo"},
        {"-_-_", "\xfb\xff\xbf"},
        {"+/+/", "\xfb\xff\xbf"},
        {"+_-/", "\xfb\xff\xbf"},
        {"Z", std::nullopt},        // no encoding has one symbol left over
        {"Zh", std::nullopt},       // unused bits not zero
        {"Zm9=", std::nullopt},     // the same in the last of three
        {"Zg===", std::nullopt},
        {"Z=g=", std::nullopt},     // padding before a symbol
        {"Zm9v!", std::nullopt},
        {"Zm\v9v", std::nullopt},   // vertical tab is not skipped
    };
    for (const auto& c : cases) {
        const std::optional<kdbxmill::SecretBytes> decoded = text::decode_base64_lenient(c.text);
        // An empty text decodes to zero bytes, which is a result and not a refusal, so presence is
        // compared before content.
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
        if (decoded) {
            EXPECT_EQ(decoded->view(), *c.bytes) << c.text;
        }
    }
}

}  // namespace
}  // namespace tarnwick
