#pragma once
// The client data JSON of a passkey request, which the authenticator writes itself and whose
// SHA-256 it signs.

#include <string>
#include <string_view>

namespace tarnwick::passkey {

inline constexpr std::string_view webauthn_create = "webauthn.create";
inline constexpr std::string_view webauthn_get = "webauthn.get";

// {"type":"<type>","challenge":"<challenge>","origin":"<origin>","crossOrigin":false}, the values
// inserted as they are: the request checks leave none with a character JSON would escape.
std::string client_data_json(std::string_view type, std::string_view challenge, std::string_view origin);

}  // namespace tarnwick::passkey
