#pragma once
// SSH signature blobs (RFC 4253 section 6.6): the algorithm name and the signature bytes, each a
// string; ECDSA signatures hold mpint r and mpint s (RFC 5656), Ed25519 the 64 bytes (RFC 8709),
// RSA the PKCS#1 v1.5 signature (RFC 8332).

#include <string>

#include "ssh/keys/public_key.hpp"

namespace tarnwick::ssh {

struct SignatureBlob {
    std::string algorithm;
    Bytes signature;
};

Bytes encode_signature_blob(std::string_view algorithm, ByteView signature);
// A whole blob; nothing may follow the signature.
kdbxmill::Result<SignatureBlob, KeyError> decode_signature_blob(ByteView blob);

// Whether the blob is a signature of the data by the key: Ed25519, ECDSA on P-256, P-384 and
// P-521 with their own hashes, RSA with SHA-256 ("rsa-sha2-256") or SHA-512 ("rsa-sha2-512").
// Everything else is false: DSA, security-key kinds, SHA-1 RSA ("ssh-rsa"), an algorithm that
// is not the key's, a blob that does not decode.
bool verify_signature(const PublicKey& key, ByteView signature_blob, ByteView data);

}  // namespace tarnwick::ssh
