#pragma once
// What a page receives for a created credential and for a sign-in, in the shape the extension
// hands on: binary values as base64url without padding, members in ascending key order.

#include <string_view>

#include "browser/passkey_registration.hpp"
#include "browser/protocol_json.hpp"
#include "passkey/assertion.hpp"

namespace tarnwick::browser {

// {"authenticatorAttachment", "id", "response": {"attestationObject", "authenticatorData" (the
// 37 bytes with the stored backup flags, not the attested data), "clientDataJSON",
// "clientExtensionResults", "publicKey" (SubjectPublicKeyInfo), "publicKeyAlgorithm"}, "type"}.
Json registration_response(const RegistrationRequest& request, const SavedPasskey& saved);

// {"authenticatorAttachment": "platform", "id", "response": {"authenticatorData",
// "clientDataJSON", "clientExtensionResults": {}, "signature", "userHandle"}, "type"}.
Json assertion_response(std::string_view client_data_json, const passkey::AssertionData& data);

}  // namespace tarnwick::browser
