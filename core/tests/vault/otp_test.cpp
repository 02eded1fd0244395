// One-time codes from otpauth addresses: RFC 6238's vectors, the lenient secret, the parameters'
// rules and every refusal with its text. Expected codes not from the RFC were computed with
// Python's hmac module.

#include <gtest/gtest.h>

#include <string>

#include "util/timestamp.hpp"
#include "vault/otp/otp.hpp"

namespace tarnwick::vault {
namespace {

kdbxmill::Timestamp at(std::int64_t unix_seconds) { return *kdbxmill::Timestamp::from_unix(unix_seconds); }

// The code for the address at the time, or the refusal's text after "error: ".
std::string code_of(std::string_view address, std::int64_t unix_seconds = 59)
{
    auto parameters = read_otp_address(address);
    if (!parameters)
        return "error: " + parameters.error().text;
    const auto view = totp_at(*parameters, at(unix_seconds));
    return view ? view->code : "error: " + view.error().text;
}

constexpr std::string_view sha1_seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
constexpr std::string_view sha256_seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
constexpr std::string_view sha512_seed =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA=";

TEST(Totp, RfcVectorsForEachAlgorithm)
{
    const struct {
        std::int64_t time;
        std::string_view sha1, sha256, sha512;
    } vectors[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(code_of(fmt::format("otpauth://totp/rfc?secret={}&digits=8", sha1_seed), v.time), v.sha1);
        EXPECT_EQ(code_of(fmt::format("otpauth://totp/rfc?secret={}&digits=8&algorithm=SHA256", sha256_seed), v.time),
                  v.sha256);
        EXPECT_EQ(code_of(fmt::format("otpauth://totp/rfc?secret={}&digits=8&algorithm=SHA512", sha512_seed), v.time),
                  v.sha512);
    }
}

TEST(Totp, DefaultsAreSixDigitsOfSha1EveryThirtySeconds)
{
    const auto parameters = read_otp_address("otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP");
    ASSERT_TRUE(parameters.has_value());
    EXPECT_EQ(parameters->label, "Example:alice@example.com");
    EXPECT_EQ(parameters->period, 30u);
    EXPECT_EQ(parameters->digits, 6u);
    EXPECT_EQ(parameters->algorithm, OtpAlgorithm::Sha1);
    EXPECT_FALSE(parameters->issuer.has_value());
    EXPECT_EQ(totp_at(*parameters, at(59)), (OtpView{"996554", 1, 30}));
    EXPECT_EQ(totp_at(*parameters, at(60))->seconds_left, 30u);
    EXPECT_EQ(totp_at(*parameters, at(61))->seconds_left, 29u);
}

TEST(Totp, PeriodAndDigitsShapeTheCode)
{
    constexpr std::string_view secret = "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP";
    EXPECT_EQ(code_of(fmt::format("{}&digits=0", secret)), "0");
    EXPECT_EQ(code_of(fmt::format("{}&digits=12", secret)), "002041996554");
    EXPECT_EQ(code_of(fmt::format("{}&digits=19", secret)), "0000000002041996554");
    // "+" in a query is a space: a sign is written %2B.
    EXPECT_EQ(code_of(fmt::format("{}&period=%2B060&digits=8", secret), 119), code_of(fmt::format("{}&digits=8", secret), 59));
    EXPECT_EQ(code_of(fmt::format("{}&period=+60", secret)), "error: invalid digit found in string");
    const auto long_period = read_otp_address(fmt::format("{}&period=18446744073709551615", secret));
    EXPECT_EQ(totp_at(*long_period, at(100))->seconds_left, 18446744073709551615u - 100);
    EXPECT_EQ(read_otp_address(fmt::format("{}&issuer=ACME%20Co", secret))->issuer, "ACME Co");
}

TEST(Totp, AddressesReadAlikeWhateverTheirHost)
{
    const std::string expected = code_of("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP");
    EXPECT_EQ(code_of("OTPAUTH://TOTP/x?secret=JBSWY3DPEHPK3PXP"), expected);
    EXPECT_EQ(code_of("otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=7"), expected);
    EXPECT_EQ(code_of("otpauth:?secret=JBSWY3DPEHPK3PXP"), expected);
    EXPECT_EQ(code_of(" otpauth://totp/a b?secret=JBSWY3DPEHPK3PXP#frag\n"), expected);
    EXPECT_EQ(read_otp_address("otpauth:?secret=A")->label, "");
    EXPECT_EQ(read_otp_address("otpauth://totp///x/y?secret=A")->label, "x/y");
}

TEST(Totp, SecretIsReadLeniently)
{
    const std::string expected = code_of("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP");
    EXPECT_EQ(code_of("otpauth://totp/x?secret=jbsw+y3dp-ehpk%203pxp"), expected);
    EXPECT_EQ(code_of("otpauth://totp/x?secret=JBSW%09Y3DP%E3%80%80EHPK%C2%A0-3PXP"), expected);
    EXPECT_EQ(code_of("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP======"), expected);
    EXPECT_EQ(code_of("otpauth://totp/x?secret=WRONG&secret=JBSWY3DPEHPK3PXP"), expected);
    // "=" reads as zero where it stands; only six at the end go uncounted.
    EXPECT_EQ(read_otp_address("otpauth:?secret=ME======")->secret.view(), "a");
    EXPECT_EQ(read_otp_address("otpauth:?secret=M=======")->secret.view(), "`");
    EXPECT_EQ(read_otp_address("otpauth:?secret=M=YQ")->secret.view(), "`1");
    EXPECT_EQ(read_otp_address("otpauth:?secret=")->secret.size(), 0u);
    EXPECT_EQ(code_of("otpauth://totp/x?secret="), "812658");
}

TEST(Totp, KeysLongerThanTheBlockAreHashedFirst)
{
    // 200 bytes of "x": longer than the block of every hash.
    std::string secret;
    for (int i = 0; i < 40; ++i)
        secret += "PB4HQ6DY";
    EXPECT_EQ(code_of(fmt::format("otpauth:?secret={}&algorithm=SHA512&digits=8", secret), 1234567890), "09743730");
}

TEST(Totp, RefusalsCarryTheirTexts)
{
    const struct {
        std::string_view address;
        std::string_view text;
    } cases[] = {
        {"JBSWY3DPEHPK3PXP", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"otpauth://a b/?secret=A", "invalid domain character"},
        {"otpauth://[::1/?secret=A", "invalid IPv6 address"},
        {"otpauth://h:99999/?secret=A", "invalid port number"},
        {"https://example.com/?secret=A", "Bad URL scheme: 'https'"},
        {"OTP://x?secret=A", "Bad URL scheme: 'otp'"},
        {"otpauth://totp/x?secret=A&algorithm=sha256", "Bad hash algorithm: 'sha256'"},
        {"otpauth://totp/x?secret=A&algorithm=SHA-256", "Bad hash algorithm: 'SHA-256'"},
        {"otpauth://totp/x?secret=A&algorithm=SHA%20256", "Bad hash algorithm: 'SHA 256'"},
        {"otpauth://totp/x?secret=A&period=", "cannot parse integer from empty string"},
        {"otpauth://totp/x?secret=A&period", "cannot parse integer from empty string"},
        {"otpauth://totp/x?secret=A&digits=-1", "invalid digit found in string"},
        {"otpauth://totp/x?secret=A&digits=%2B", "invalid digit found in string"},
        {"otpauth://totp/x?secret=A&digits=++1", "invalid digit found in string"},
        {"otpauth://totp/x?secret=A&period=3%200", "invalid digit found in string"},
        {"otpauth://totp/x?secret=A&period=18446744073709551616", "number too large to fit in target type"},
        {"otpauth://totp/x?secret=A&digits=4294967296", "number too large to fit in target type"},
        {"otpauth://totp/x?secret=A&digits=99999999999a", "number too large to fit in target type"},
        {"otpauth://totp/x?secret=A&period=0", "the period must be at least 1 second"},
        {"otpauth://totp/x?secret=A&digits=20", "at most 19 digits"},
        {"otpauth://totp/x?algorithm=MD5", "Bad hash algorithm: 'MD5'"},
        {"otpauth://totp/x?issuer=a&digits=8", "Missing TOTP field: secret"},
        {"otpauth://totp/x", "Missing TOTP field: secret"},
        {"otpauth://totp/x?Secret=JBSWY3DPEHPK3PXP", "Missing TOTP field: secret"},
        {"otpauth://totp/x?secret=JBSWY3DPEHPK3PX1", "Base32 decoding error"},
        {"otpauth://totp/x?secret=JBSW%C3%A9", "Base32 decoding error"},
        {"otpauth://totp/x?secret=1&algorithm=SHA1", "Base32 decoding error"},
    };
    for (const auto& c : cases) {
        const auto parameters = read_otp_address(c.address);
        ASSERT_FALSE(parameters.has_value()) << c.address;
        EXPECT_EQ(parameters.error().text, c.text) << c.address;
    }
}

TEST(Totp, FirstRefusedValueEndsTheReading)
{
    EXPECT_EQ(code_of("otpauth://totp/x?algorithm=x&digits=y"), "error: Bad hash algorithm: 'x'");
    EXPECT_EQ(code_of("otpauth://totp/x?digits=y&algorithm=x"), "error: invalid digit found in string");
    EXPECT_EQ(code_of("otpauth://totp/x?secret=1&digits=y"), "error: invalid digit found in string");
}

TEST(Totp, ClockBefore1970IsRefused)
{
    const auto parameters = read_otp_address("otpauth:?secret=JBSWY3DPEHPK3PXP");
    EXPECT_EQ(totp_at(*parameters, *kdbxmill::Timestamp::from_unix(-1, 999'999'999)).error().text,
              "second time provided was later than self");
    EXPECT_EQ(totp_at(*parameters, *kdbxmill::Timestamp::from_unix(0, 1))->seconds_left, 30u);
}

TEST(Totp, ParametersOutsideTheLimitsAreRefusedByTheCodeToo)
{
    OtpParameters parameters;
    parameters.period = 0;
    EXPECT_EQ(totp_at(parameters, at(59)).error().text, "the period must be at least 1 second");
    parameters.period = 30;
    parameters.digits = 4'000'000'000u;
    EXPECT_EQ(totp_at(parameters, at(59)).error().text, "at most 19 digits");
}

}  // namespace
}  // namespace tarnwick::vault
