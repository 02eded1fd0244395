// Reading an otpauth address into OtpParameters.

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "text/url/form_urlencoded.hpp"
#include "text/url/url.hpp"
#include "vault/otp/otp.hpp"
#include "vault/otp/otp_limits.hpp"
#include "vault/otp/otp_secret.hpp"

namespace tarnwick::vault {

namespace {

using kdbxmill::fail;

struct AlgorithmName {
    std::string_view name;
    OtpAlgorithm algorithm;
};

// Matched exactly, case included: "sha1" or "SHA-1" is refused. An address without an "algorithm"
// pair keeps the default of OtpParameters.
constexpr std::array<AlgorithmName, 3> algorithm_names{{
    {"SHA1", OtpAlgorithm::Sha1},
    {"SHA256", OtpAlgorithm::Sha256},
    {"SHA512", OtpAlgorithm::Sha512},
}};

// A decimal number of the type's width: digits only after one optional "+", leading zeros allowed.
template <class Unsigned>
kdbxmill::Result<Unsigned, OtpError> read_unsigned(std::string_view text)
{
    if (text.empty())
        return fail(OtpError{"cannot parse integer from empty string"});
    // A lone "+" is left in place, so the loop refuses it as an invalid digit. Only one sign is
    // dropped: "+30" reads as 30, "++30" is refused.
    if (text.front() == '+' && text.size() > 1)
        text.remove_prefix(1);
    Unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return fail(OtpError{"invalid digit found in string"});
        const auto digit = static_cast<Unsigned>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. In 32 bits,
        // after 429496729 a digit 5 passes (4294967290 / 10 = 429496729) and gives the maximum
        // 4294967295, while a digit 6 lowers the bound to 429496728 and is refused.
        if (value > (std::numeric_limits<Unsigned>::max() - digit) / 10)
            return fail(OtpError{"number too large to fit in target type"});
        value = static_cast<Unsigned>(value * 10 + digit);
    }
    return value;
}

kdbxmill::Result<OtpAlgorithm, OtpError> read_algorithm(std::string_view text)
{
    for (const AlgorithmName& entry : algorithm_names)
        if (entry.name == text)
            return entry.algorithm;
    return fail(OtpError{fmt::format("Bad hash algorithm: '{}'", text)});
}

std::string label_of(const url::Url& address)
{
    const std::string path = address.pathname();
    const std::size_t first = path.find_first_not_of('/');
    return first == std::string::npos ? std::string{} : path.substr(first);
}

// One pair of the query into the parameters, or its refusal. The secret stays cleaned text
// until every pair is read.
kdbxmill::Result<void, OtpError> read_pair(const url::FormPair& pair, OtpParameters& parameters,
                                           std::optional<kdbxmill::SecretBytes>& secret)
{
    const std::string_view name = pair.name.view();
    const std::string_view value = pair.value.view();
    if (name == "secret") {
        // Set even when the value is empty, so "secret=" does not count as missing. Since decoding
        // waits, a malformed secret does no harm when a later pair replaces it, and a refused
        // period, digits or algorithm is reported ahead of a bad secret.
        secret = clean_otp_secret(value);
    } else if (name == "issuer") {
        parameters.issuer = std::string(value);
    } else if (name == "period") {
        parameters.period = TRY(read_unsigned<std::uint64_t>(value));
        // Checked for each pair, so "period=0" ends the reading even if a valid period follows.
        // The value is already stored by then, but the refusal drops the parameters as a whole.
        TRY(check_otp_period(parameters.period));
    } else if (name == "digits") {
        parameters.digits = TRY(read_unsigned<std::uint32_t>(value));
        TRY(check_otp_digits(parameters.digits));
    } else if (name == "algorithm") {
        parameters.algorithm = TRY(read_algorithm(value));
    }
    return {};
}

}  // namespace

kdbxmill::Result<OtpParameters, OtpError> read_otp_address(std::string_view address)
{
    const auto parsed = url::Url::parse(address);
    if (!parsed)
        return fail(OtpError{std::string(parsed.error().message())});
    // The host is not looked at: totp, hotp and none at all read alike, as a time-based code.
    if (parsed->scheme() != "otpauth")
        return fail(OtpError{fmt::format("Bad URL scheme: '{}'", parsed->scheme())});

    OtpParameters parameters;
    parameters.label = label_of(*parsed);
    std::optional<kdbxmill::SecretBytes> secret;
    if (const auto query = parsed->query())
        for (const url::FormPair& pair : url::parse_form_urlencoded(*query))
            TRY(read_pair(pair, parameters, secret));
    // Reached both without a query and with a query that has no "secret" pair.
    if (!secret)
        return fail(OtpError{"Missing TOTP field: secret"});
    parameters.secret = TRY(decode_otp_secret(secret->view()));
    return parameters;
}

}  // namespace tarnwick::vault
