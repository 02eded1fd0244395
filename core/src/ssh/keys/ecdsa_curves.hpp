#pragma once
// The NIST curves of SSH's ECDSA keys as the crypto library names them, and their hashes.

#include <string_view>

#include "ssh/keys/public_key.hpp"

namespace tarnwick::ssh {

struct EcdsaCurve {
    std::string_view group_name;  // "secp256r1"
    std::string_view hash;        // "SHA-256"
};

inline const EcdsaCurve& ecdsa_curve(Curve curve)
{
    static constexpr EcdsaCurve curves[] = {{"secp256r1", "SHA-256"}, {"secp384r1", "SHA-384"}, {"secp521r1", "SHA-512"}};
    return curves[static_cast<int>(curve)];
}

}  // namespace tarnwick::ssh
