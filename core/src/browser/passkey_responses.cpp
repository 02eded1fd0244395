/*
 * Builds the JSON a page gets for a created credential and for a sign-in. Both builders fill an
 * inner response object and pass it to credential, which adds the outer members they share. Binary
 * values and the client data text go through the base64url overloads.
 */
#include "browser/passkey_responses.hpp"

#include "text/base64url.hpp"

namespace tarnwick::browser {

namespace {

Json base64url(std::span<const std::uint8_t> bytes)
{
    // The encoded buffer is a temporary that lives until the end of this statement, which is
    // enough because json_text copies the characters.
    return json_text(text::base64url_encode_secret(bytes).view());
}

Json base64url(std::string_view text)
{
    // Encodes the bytes of the text as they stand, without a terminator: "{}" becomes "e30".
    return base64url({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Json credential(std::span<const std::uint8_t> id, std::string_view attachment, Json response)
{
    Json object(Json::value_t::object);
    object["authenticatorAttachment"] = json_text(attachment);
    object["id"] = base64url(id);
    object["response"] = std::move(response);
    object["type"] = json_text("public-key");
    return object;
}

}  // namespace

Json registration_response(const RegistrationRequest& request, const SavedPasskey& saved)
{
    const passkey::NewPasskey& made = saved.made;
    Json extensions(Json::value_t::object);
    // Without cred_props the extensions object stays empty, but it is still sent as {}.
    if (request.cred_props)
        extensions["credProps"] = json_object_of("rk", Json(true));
    Json response(Json::value_t::object);
    response["attestationObject"] = base64url(made.attestation_object);
    response["authenticatorData"] = base64url(made.authenticator_data);
    response["clientDataJSON"] = base64url(request.client_data_json);
    response["clientExtensionResults"] = std::move(extensions);
    response["publicKey"] = base64url(made.public_key);
    response["publicKeyAlgorithm"] = Json(static_cast<std::int64_t>(made.algorithm));
    return credential(made.passkey.credential_id.span(), request.authenticator_attachment, std::move(response));
}

Json assertion_response(std::string_view client_data_json, const passkey::AssertionData& data)
{
    Json response(Json::value_t::object);
    response["authenticatorData"] = base64url(data.authenticator_data);
    response["clientDataJSON"] = base64url(client_data_json);
    response["clientExtensionResults"] = Json(Json::value_t::object);
    response["signature"] = base64url(data.signature);
    response["userHandle"] = base64url(data.user_handle.span());
    return credential(data.credential_id.span(), "platform", std::move(response));
}

}  // namespace tarnwick::browser
