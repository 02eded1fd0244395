/*
 * Makes SSH signature blobs from private keys through Botan. sign_with_key picks a signer by the
 * type of the private pair; the signer rebuilds the key, checks it against the stored public half,
 * signs, and frames the result with encode_signature_blob. A refusal and a Botan exception both
 * come back as an empty optional. kind_can_sign judges by the public key alone, so it has to stay
 * in step with what the signers accept.
 */
#include "ssh/keys/signer.hpp"

#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/ed25519.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <botan/system_rng.h>

#include <algorithm>
#include <exception>

#include "ssh/keys/ecdsa_curves.hpp"
#include "ssh/keys/mpint.hpp"
#include "ssh/keys/signature.hpp"

namespace tarnwick::ssh {

namespace {

// The padding string is Botan's name for the scheme and hash. The signature comes back in Botan's
// raw form, so the callers add the SSH framing.
Bytes sign_message(const Botan::Private_Key& key, const std::string& padding, ByteView data)
{
    Botan::System_RNG rng;
    Botan::PK_Signer signer(key, rng, padding);
    const std::vector<std::uint8_t> signature = signer.sign_message(data.data(), data.size(), rng);
    return Bytes(signature.begin(), signature.end());
}

std::optional<Bytes> sign_ed25519(const Ed25519Public& pub, const Ed25519Pair& pair, ByteView data)
{
    const Botan::secure_vector<std::uint8_t> seed(pair.seed.data(), pair.seed.data() + pair.seed.size);
    const Botan::Ed25519_PrivateKey key(seed);
    // The public key derived from the seed must equal the stored one; a mismatched pair gives no
    // signature instead of one the stored key would not verify.
    const std::vector<std::uint8_t> derived = key.get_public_key();
    if (!std::ranges::equal(derived, pub.point))
        return std::nullopt;
    return encode_signature_blob("ssh-ed25519", sign_message(key, "Pure", data));
}

std::optional<Bytes> sign_ecdsa(const EcdsaPublic& pub, const EcdsaPair& pair, ByteView data)
{
    // kind_can_sign excludes the same curve; change both together.
    if (pub.curve == Curve::P521)
        return std::nullopt;
    const auto scalar = mpint_to_biguint(pair.scalar.span());
    const EcdsaCurve& curve = ecdsa_curve(pub.curve);
    const Botan::EC_Group group(std::string(curve.group_name));
    // A private scalar must lie between 1 and the group order minus 1.
    if (!scalar || scalar->is_zero() || *scalar >= group.get_order())
        return std::nullopt;
    Botan::System_RNG rng;
    const Botan::ECDSA_PrivateKey key(rng, group, *scalar);
    if (key.public_point() != group.OS2ECP(pub.point.data(), pub.point.size()))
        return std::nullopt;
    const Bytes pair_rs = sign_message(key, "EMSA1(" + std::string(curve.hash) + ")", data);
    // Botan returns r and s as two halves of equal width, while SSH wants two mpints. On P-256 the
    // 64 bytes split at 32, and put_mpint then minimises each half.
    const std::size_t width = pair_rs.size() / 2;
    Bytes inner;
    put_mpint(inner, ByteView(pair_rs).first(width));
    put_mpint(inner, ByteView(pair_rs).subspan(width));
    return encode_signature_blob(ecdsa_algorithm(pub.curve), inner);
}

std::optional<Bytes> sign_rsa(const RsaPublic& pub, const RsaPair& pair, ByteView data, std::uint32_t flags)
{
    // With neither bit set, as in flags 0 or 1, the request is refused instead of falling back to
    // another hash.
    if ((flags & (rsa_sha2_256_flag | rsa_sha2_512_flag)) == 0)
        return std::nullopt;
    const bool sha512 = (flags & rsa_sha2_512_flag) != 0;
    const auto d = mpint_to_biguint(pair.d.span());
    const auto p = mpint_to_biguint(pair.p.span());
    const auto q = mpint_to_biguint(pair.q.span());
    if (!d || !p || !q)
        return std::nullopt;
    const Botan::BigInt n(pub.n.data(), pub.n.size());
    const Botan::BigInt e(pub.e.data(), pub.e.size());
    // The factors must multiply to the public modulus, which ties the private half to the public
    // one.
    if (*p * *q != n || e < 3)
        return std::nullopt;
    const Botan::RSA_PrivateKey key(*p, *q, e, *d, n);
    const Bytes signature = sign_message(key, sha512 ? "EMSA3(SHA-512)" : "EMSA3(SHA-256)", data);
    return encode_signature_blob(sha512 ? "rsa-sha2-512" : "rsa-sha2-256", signature);
}

}  // namespace

bool kind_can_sign(const PublicKey& key)
{
    if (std::holds_alternative<Ed25519Public>(key.value) || std::holds_alternative<RsaPublic>(key.value))
        return true;
    const auto* ec = std::get_if<EcdsaPublic>(&key.value);
    return ec && ec->curve != Curve::P521;
}

std::optional<Bytes> sign_with_key(const SshPrivateKey& key, ByteView data, std::uint32_t flags)
{
    try {
        // std::get throws if the public half is of another type than the pair; the handler below
        // turns that into an empty result too.
        if (const auto* ed = std::get_if<Ed25519Pair>(&key.pair))
            return sign_ed25519(std::get<Ed25519Public>(key.public_key.value), *ed, data);
        if (const auto* ec = std::get_if<EcdsaPair>(&key.pair))
            return sign_ecdsa(std::get<EcdsaPublic>(key.public_key.value), *ec, data);
        if (const auto* rsa = std::get_if<RsaPair>(&key.pair))
            return sign_rsa(std::get<RsaPublic>(key.public_key.value), *rsa, data, flags);
    } catch (const std::exception&) {
        // Numbers the crypto library refuses: this key cannot sign.
    }
    return std::nullopt;
}

}  // namespace tarnwick::ssh
