#pragma once
// The objects a page receives for a created credential and for a sign-in, in the shape the
// extension hands to the page: binary values as base64url without padding. nlohmann's objects
// keep their members in ascending byte order of the keys, as every object the protocol writes.

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "passkey/assertion.hpp"

namespace tarnwick::passkey {

// The parts of a stored new passkey that its registration response shows.
struct RegistrationParts {
    std::span<const std::uint8_t> credential_id;
    std::span<const std::uint8_t> attestation_object;
    std::span<const std::uint8_t> authenticator_data;
    std::span<const std::uint8_t> public_key;  // SubjectPublicKeyInfo DER
    std::int16_t algorithm = 0;
};

nlohmann::json registration_response(std::string_view authenticator_attachment, bool cred_props,
                                     std::string_view client_data_json, const RegistrationParts& parts);

nlohmann::json assertion_response(std::string_view client_data_json, const AssertionData& data);

}  // namespace tarnwick::passkey
