/*
 * Builds the JSON objects for a registration and a sign-in, passing the binary parts and the
 * client data text through one base64url helper. Both are assembled from the caller's data in a
 * single step and keep no reference to it. The two shapes differ in the members under "response"
 * and in where the attachment comes from.
 */
#include "passkey/responses.hpp"

#include <string>

#include "text/base64url.hpp"

namespace tarnwick::passkey {

namespace {

std::string base64url(std::span<const std::uint8_t> bytes)
{
    return std::string(text::base64url_encode_secret(bytes).view());
}

std::string base64url(std::string_view text)
{
    // The uint8_t pointer fits only the span overload, so this does not call itself.
    return base64url({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace

nlohmann::json registration_response(std::string_view authenticator_attachment, bool cred_props,
                                     std::string_view client_data_json, const RegistrationParts& parts)
{
    // Stays an empty object when cred_props is false, so the member is present either way.
    nlohmann::json extensions = nlohmann::json::object();
    if (cred_props)
        extensions["credProps"] = {{"rk", true}};
    // nlohmann reads a braced list as an object only while its elements are pairs led by a string;
    // one other element would turn it into an array.
    return {
        {"authenticatorAttachment", authenticator_attachment},
        {"id", base64url(parts.credential_id)},
        {"response",
         {
             {"attestationObject", base64url(parts.attestation_object)},
             {"authenticatorData", base64url(parts.authenticator_data)},
             {"clientDataJSON", base64url(client_data_json)},
             {"clientExtensionResults", std::move(extensions)},
             {"publicKey", base64url(parts.public_key)},
             {"publicKeyAlgorithm", parts.algorithm},
         }},
        {"type", "public-key"},
    };
}

nlohmann::json assertion_response(std::string_view client_data_json, const AssertionData& data)
{
    return {
        {"authenticatorAttachment", "platform"},
        {"id", base64url(data.credential_id.span())},
        {"response",
         {
             {"authenticatorData", base64url(data.authenticator_data)},
             {"clientDataJSON", base64url(client_data_json)},
             {"clientExtensionResults", nlohmann::json::object()},
             {"signature", base64url(data.signature)},
             {"userHandle", base64url(data.user_handle.span())},
         }},
        {"type", "public-key"},
    };
}

}  // namespace tarnwick::passkey
