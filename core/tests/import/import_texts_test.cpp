// The small text rules of the imports: attachment names from file names, the items' times, the
// one-time-code address and the host of a web address.

#include <gtest/gtest.h>

#include <string>

#include "import/export/file_name.hpp"
#include "import/export/import_time.hpp"
#include "import/otp/import_otp.hpp"
#include "support/byte_text.hpp"
#include "text/url/web_address.hpp"
#include "vault/otp/otp.hpp"

namespace tarnwick::imports {
namespace {

using testing::byte_span;

// Separators and control characters become "_" before the white space at the ends is trimmed.
// Hence "\tx" gives "_x" and not "x", and U+0085 alone gives "_" and not the fallback. The
// replacement is per character: BEL, DEL, U+0085 and U+009F take six bytes but give four
// underscores. The fallback is used when nothing is left, as with two spaces, and may itself be
// empty.
TEST(ImportTextsTest, FileNamesAreSanitised)
{
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"a/b\\c", "d1", "a_b_c"},
        {"\tx", "d1", "_x"},
        {"  ", "d1", "d1"},
        {"", "", ""},
        {" report.pdf \xe2\x80\x83", "d1", "report.pdf"},            // U+2003 is white space
        {"bell\x07\x7f\xc2\x85\xc2\x9f\xc2\xa0.txt", "d1", "bell____\xc2\xa0.txt"},
        {"\xc2\x85", "fallback/kept", "_"},
    };
    for (const auto& [name, fallback, expected] : cases)
        EXPECT_EQ(sanitize_file_name(name, fallback), expected) << name;
}

TEST(ImportTextsTest, LongFileNamesAreCutAtACharacterBoundary)
{
    // The limit of 255 counts bytes. An overlong name is shortened; it is not replaced by the
    // fallback.
    const std::string ascii(300, 'a');
    EXPECT_EQ(sanitize_file_name(ascii, "f"), std::string(255, 'a'));
    // 254 bytes, then a two-byte é across byte 255: the cut falls before it.
    const std::string split = std::string(254, 'a') + "\xc3\xa9" + "bbb";
    EXPECT_EQ(sanitize_file_name(split, "f"), std::string(254, 'a'));
    // What the cut exposes is not trimmed again.
    const std::string spaced = std::string(254, 'a') + " b";
    EXPECT_EQ(sanitize_file_name(spaced, "f"), std::string(254, 'a') + " ");
}

// Each time is written and then read back, so the writer and the reader must agree. The cases sit
// on the edges of the format: one second either side of the epoch's start, of the year 0000 and of
// the end of 9999, after which the year has five digits and a plus sign.
TEST(ImportTextsTest, ImportTimesReadBackAcrossTheWholeRange)
{
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {1709294400, "2024-03-01T12:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {253402300800, "+10000-01-01T00:00:00Z"},
        {-62167219201, "-0001-12-31T23:59:59Z"},
        {-62167219200, "0000-01-01T00:00:00Z"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(import_time_text(seconds), text);
        const std::optional<kdbxmill::Timestamp> read = parse_import_time(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(read->unix_seconds(), seconds) << text;
    }
    // The last time a Timestamp can hold still has a text. One second more has none, and neither
    // has the lowest 64-bit value: the result is empty, with no wrapped or clamped date.
    EXPECT_EQ(import_time_text(kdbxmill::Timestamp::max().unix_seconds()), "+262142-12-31T23:59:59Z");
    EXPECT_EQ(parse_import_time("+262142-12-31T23:59:59Z")->unix_seconds(), kdbxmill::Timestamp::max().unix_seconds());
    EXPECT_FALSE(import_time_text(kdbxmill::Timestamp::max().unix_seconds() + 1).has_value());
    EXPECT_FALSE(import_time_text(INT64_MIN).has_value());
}

TEST(ImportTextsTest, OtherTimeTextsAreNoTimes)
{
    // Among these are a day that February lacks, a missing "Z", a five-digit year without its
    // sign, a seven-digit year, hour 24 and a numeric offset, even one of zero.
    for (const char* text : {"2024-02-30T10:00:00Z", "2024-01-01 10:00:00", "2024-01-01T10:00:00", "24-01-01T10:00:00Z",
                             "10000-01-01T00:00:00Z", "+1000000-01-01T00:00:00Z", "2024-01-01T24:00:00Z",
                             "2024-1-01T10:00:00Z", "", "2024-01-01T10:00:00+00:00"})
        EXPECT_FALSE(parse_import_time(text).has_value()) << text;
    // The reader takes more than the writer gives: a sign before a four-digit year is read, though
    // import_time_text writes such years without one.
    EXPECT_TRUE(parse_import_time("+2024-01-01T10:00:00Z").has_value());
}

// The label is "issuer:account" when both are known, the account alone when there is no issuer,
// and the item's title when there is neither. Without an issuer the issuer parameter is left out
// too.
TEST(ImportTextsTest, OneTimeCodesBecomeAddressesThatTheVaultReads)
{
    const std::string secret = "12345678901234567890";
    auto address = import_otp({.secret = byte_span(secret), .period = 30, .digits = 6, .algorithm = "sha-256",
                               .issuer = "ACME Co", .account = "me@x.org", .title = "t"});
    ASSERT_TRUE(address.has_value()) << address.error();
    // The raw secret bytes are written in base32, the label is percent-encoded ("@" becomes
    // "%40"), and "sha-256" is normalised to "SHA256".
    EXPECT_EQ(address->view(), "otpauth://totp/ACME%20Co:me%40x.org?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
                               "&issuer=ACME%20Co&digits=6&period=30&algorithm=SHA256");
    auto read = vault::read_otp_address(address->view());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->secret.view(), secret);
    EXPECT_EQ(read->algorithm, vault::OtpAlgorithm::Sha256);

    auto by_account = import_otp({.secret = byte_span("a"), .period = 60, .digits = 8, .algorithm = "Sha512",
                                  .issuer = std::nullopt, .account = "me", .title = "t"});
    EXPECT_EQ(by_account->view(), "otpauth://totp/me?secret=ME&digits=8&period=60&algorithm=SHA512");
    auto by_title = import_otp({.secret = byte_span("ab"), .period = 30, .digits = 7, .algorithm = "sha1",
                                .issuer = std::nullopt, .account = std::nullopt, .title = "My Bank"});
    EXPECT_EQ(by_title->view(), "otpauth://totp/My%20Bank?secret=MFRA&digits=7&period=30&algorithm=SHA1");
}

TEST(ImportTextsTest, OneTimeCodesThatCannotWorkAreRefused)
{
    // An accepted code gives an empty text, which matches none of the messages below, so a missing
    // refusal fails the test.
    const auto refusal = [](OtpCode code) {
        auto address = import_otp(code);
        return address ? std::string() : address.error();
    };
    const OtpCode good{.secret = byte_span("abc"), .period = 30, .digits = 6, .algorithm = "SHA1",
                       .issuer = std::nullopt, .account = std::nullopt, .title = "t"};
    // Each case starts again from `good` and spoils one field, so the message can only come from
    // that field.
    OtpCode c = good;
    c.secret = {};
    EXPECT_EQ(refusal(c), "the one-time code has no secret");
    c = good;
    c.period = 0;
    EXPECT_EQ(refusal(c), "the one-time code has a period of zero seconds");
    // The nearest values outside the range: 6, 7 and 8 digits are accepted in the test above.
    for (std::uint32_t digits : {5u, 9u}) {
        c = good;
        c.digits = digits;
        EXPECT_EQ(refusal(c), "the one-time code has " + std::to_string(digits) + " digits");
    }
    c = good;
    c.algorithm = "md-5";
    EXPECT_EQ(refusal(c), "the one-time code uses the unknown algorithm md-5");
}

// Five bits make one character, and a short last group is filled with zero bits: the 8 bits of "f"
// give two characters, "MY", with no "=" after them.
TEST(ImportTextsTest, Base32IsUnpadded)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "MY"}, {"fo", "MZXQ"}, {"foo", "MZXW6"}, {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI"}};
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(base32_encode(byte_span(text)).view(), encoded);
}

TEST(ImportTextsTest, UrlHostNamesWebAddresses)
{
    // The spaces are trimmed, the missing scheme becomes https and the host is lowercased.
    const std::optional<url::Url> bare = url::url_host("  Mail.Example.COM/login?x=1 ");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->scheme(), "https");
    EXPECT_EQ(bare->hostname(), "mail.example.com");
    // A host outside ASCII comes back in its punycode form.
    EXPECT_EQ(url::url_host("http://Bücher.example/")->hostname(), "xn--bcher-kva.example");
    EXPECT_FALSE(url::url_host("ftp://files.example.com").has_value());
    EXPECT_FALSE(url::url_host("   ").has_value());
    EXPECT_FALSE(url::url_host("https://exa mple.com").has_value());
}

}  // namespace
}  // namespace tarnwick::imports
