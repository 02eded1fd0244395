/*
 * Runs the first checks of a passkey request and reads single members of its JSON.
 * start_passkey_request comes first, since check_site needs the origin it parsed and the other
 * checks work on the "publicKey" object it found. A refusal is a BrowserError, which
 * passkey_error_reply can turn into JSON.
 */
#include "browser/passkey_request.hpp"

#include <algorithm>

#include "text/base64_lenient.hpp"

namespace tarnwick::browser {

namespace {

constexpr std::uint64_t default_timeout_ms = 30000;
constexpr std::uint64_t max_timeout_ms = 600000;

}  // namespace

// The view points into the string held by value, so it must not outlive it. Unlike text_member,
// which gives "" in both cases, the result tells a missing member from an empty string.
std::optional<std::string_view> string_member(const Json& value, std::string_view key)
{
    if (!value.is_object())
        return std::nullopt;
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string())
        return std::nullopt;
    const auto& text = found->template get_ref<const Json::string_t&>();
    return std::string_view(text.data(), text.size());
}

const Json* object_member(const Json& value, std::string_view key)
{
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(key);
    return found != value.end() && found->is_object() ? &*found : nullptr;
}

kdbxmill::Result<PasskeyStart, BrowserError> start_passkey_request(const ConnectionState& connection,
                                                                   const RequestContext& request)
{
    const std::string_view client = TRY(check_association(connection, request.database_hash));
    const Json* public_key = object_member(request.message, "publicKey");
    if (!public_key || public_key->empty())
        return kdbxmill::fail(BrowserError::EmptyPublicKey);
    auto origin = passkey::parse_origin(text_member(request.message, "origin"));
    if (!origin)
        return kdbxmill::fail(BrowserError::InvalidUrlProvided);
    // The client id is copied, but public_key still points into request.message, which must
    // therefore outlive the PasskeyStart.
    return PasskeyStart{std::string(client), public_key, std::move(*origin)};
}

kdbxmill::Result<std::string, BrowserError> check_challenge(const Json& public_key)
{
    const std::optional<std::string_view> challenge = string_member(public_key, "challenge");
    if (!challenge || !passkey::is_valid_challenge(*challenge))
        return kdbxmill::fail(BrowserError::ChallengeTooShort);
    return std::string(*challenge);
}

kdbxmill::Result<std::string, BrowserError> check_site(const PasskeyStart& start,
                                                       std::optional<std::string_view> requested_rp)
{
    // The host is judged before the requested id, so a host that is no valid domain gives
    // InvalidEffectiveDomain even when the id would not match either.
    if (!passkey::is_valid_domain(start.origin.host))
        return kdbxmill::fail(BrowserError::InvalidEffectiveDomain);
    std::optional<std::string> relying_party = passkey::check_relying_party(requested_rp, start.origin.host);
    if (!relying_party)
        return kdbxmill::fail(BrowserError::OriginAndRpIdMismatch);
    return std::move(*relying_party);
}

Json passkey_error_reply(BrowserError code)
{
    return json_object_of("response", json_object_of("errorCode", Json(static_cast<std::int64_t>(browser_error_code(code)))));
}

// 5000 becomes 30000, 45000 stays and 900000 becomes 600000. Zero, negative numbers, fractions and
// text leave value at 0 and so get the default.
std::uint64_t passkey_timeout(const Json& public_key)
{
    const auto found = public_key.find("timeout");
    if (found == public_key.end())
        return default_timeout_ms;
    std::uint64_t value = 0;
    // is_number_integer also holds for unsigned numbers, so this test goes first: read as int64, a
    // value above that range would turn negative and get the default instead of the maximum.
    if (found->is_number_unsigned())
        value = found->template get<std::uint64_t>();
    else if (found->is_number_integer() && found->template get<std::int64_t>() > 0)
        value = static_cast<std::uint64_t>(found->template get<std::int64_t>());
    if (value == 0)
        return default_timeout_ms;
    return std::clamp(value, default_timeout_ms, max_timeout_ms);
}

std::optional<kdbxmill::SecretBytes> credential_id_of(const Json& id)
{
    if (!id.is_string())
        return std::nullopt;
    const auto& text = id.template get_ref<const Json::string_t&>();
    return text::decode_base64_lenient(std::string_view(text.data(), text.size()));
}

}  // namespace tarnwick::browser
