/*
 * Packs and unpacks SSH signature blobs and checks them against public keys with Botan.
 * verify_signature decodes the blob and picks a checker by the type the key holds; that checker
 * demands an algorithm name that fits the key before any cryptography runs. A malformed blob, a
 * wrong name and an exception out of Botan all end as plain false, so callers cannot tell the
 * causes apart.
 */
#include "ssh/keys/signature.hpp"

#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/ed25519.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>

#include <exception>

#include "ssh/keys/ecdsa_curves.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;

namespace {

bool verify_ed25519(const Ed25519Public& key, const SignatureBlob& sig, ByteView data)
{
    if (sig.algorithm != "ssh-ed25519" || sig.signature.size() != 64)
        return false;
    const Botan::Ed25519_PublicKey pub(key.point.data(), key.point.size());
    Botan::PK_Verifier verifier(pub, "Pure");
    return verifier.verify_message(data.data(), data.size(), sig.signature.data(), sig.signature.size());
}

// r and s as mpints become the fixed-width pair the verifier takes.
bool verify_ecdsa(const EcdsaPublic& key, const SignatureBlob& sig, ByteView data)
{
    if (sig.algorithm != ecdsa_algorithm(key.curve))
        return false;
    // The ECDSA signature field is itself a wire-encoded pair, so it gets a reader of its own;
    // finish() refuses bytes after s.
    SshReader reader(sig.signature);
    const auto r = reader.positive_mpint();
    const auto s = reader.positive_mpint();
    if (!r || !s || !reader.finish())
        return false;
    const EcdsaCurve& curve = ecdsa_curve(key.curve);
    const Botan::EC_Group group(std::string(curve.group_name));
    const std::size_t width = group.get_order_bytes();
    // Leading zeros are already dropped, so a number still wider than the group order cannot be
    // valid. Without this check the offsets below would wrap around.
    if (r->size() > width || s->size() > width)
        return false;
    // Each half is right-aligned in zeros: on P-256 width is 32, so a 31-byte r starts at index 1
    // and a 32-byte s at index 32.
    Bytes pair(2 * width, 0);
    std::copy(r->begin(), r->end(), pair.begin() + (width - r->size()));
    std::copy(s->begin(), s->end(), pair.end() - s->size());
    const Botan::ECDSA_PublicKey pub(group, group.OS2ECP(key.point.data(), key.point.size()));
    Botan::PK_Verifier verifier(pub, "EMSA1(" + std::string(curve.hash) + ")");
    return verifier.verify_message(data.data(), data.size(), pair.data(), pair.size());
}

// The name in the blob picks the hash, since the same RSA key may sign with either.
bool verify_rsa(const RsaPublic& key, const SignatureBlob& sig, ByteView data)
{
    std::string hash;
    if (sig.algorithm == "rsa-sha2-256")
        hash = "SHA-256";
    else if (sig.algorithm == "rsa-sha2-512")
        hash = "SHA-512";
    else
        return false;
    const Botan::RSA_PublicKey pub(Botan::BigInt(key.n.data(), key.n.size()), Botan::BigInt(key.e.data(), key.e.size()));
    Botan::PK_Verifier verifier(pub, "EMSA3(" + hash + ")");
    return verifier.verify_message(data.data(), data.size(), sig.signature.data(), sig.signature.size());
}

}  // namespace

Bytes encode_signature_blob(std::string_view algorithm, ByteView signature)
{
    Bytes out;
    put_text(out, algorithm);
    put_string(out, signature);
    return out;
}

Result<SignatureBlob, KeyError> decode_signature_blob(ByteView blob)
{
    SshReader reader(blob);
    SignatureBlob out;
    // The reader hands out views into the blob; both fields are copied so that the result can
    // outlive it.
    out.algorithm = std::string(TRY(reader.text()));
    const ByteView signature = TRY(reader.string());
    out.signature.assign(signature.begin(), signature.end());
    TRY(reader.finish());
    return out;
}

bool verify_signature(const PublicKey& key, ByteView signature_blob, ByteView data)
{
    const auto sig = decode_signature_blob(signature_blob);
    if (!sig)
        return false;
    try {
        if (const auto* ed = std::get_if<Ed25519Public>(&key.value))
            return verify_ed25519(*ed, *sig, data);
        if (const auto* ec = std::get_if<EcdsaPublic>(&key.value))
            return verify_ecdsa(*ec, *sig, data);
        if (const auto* rsa = std::get_if<RsaPublic>(&key.value))
            return verify_rsa(*rsa, *sig, data);
    } catch (const std::exception&) {
        // A point off its curve, a modulus Botan refuses: no valid signature either way.
    }
    // Reached for key types without a checker and after a caught exception.
    return false;
}

}  // namespace tarnwick::ssh
