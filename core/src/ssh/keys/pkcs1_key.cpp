#include "ssh/keys/pkcs1_key.hpp"

#include <botan/ber_dec.h>
#include <botan/bigint.h>
#include <botan/numthry.h>

#include <exception>

#include "ssh/keys/mpint.hpp"
#include "ssh/keys/pem.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;

namespace {

constexpr std::string_view version_error = "PKCS#1 version error";
constexpr std::string_view asn1_error = "PKCS#1 ASN.1 error";
constexpr std::string_view crypto_error = "PKCS#1 cryptographic error";

struct RsaNumbers {
    std::size_t version = 0;
    Botan::BigInt n, e, d, p, q, dp, dq, iqmp;
};

Result<RsaNumbers, std::string> decode_rsa_private_key(ByteView der)
{
    RsaNumbers k;
    try {
        Botan::BER_Decoder(der.data(), der.size())
            .start_cons(Botan::SEQUENCE)
            .decode(k.version)
            .decode(k.n)
            .decode(k.e)
            .decode(k.d)
            .decode(k.p)
            .decode(k.q)
            .decode(k.dp)
            .decode(k.dq)
            .decode(k.iqmp)
            .end_cons()
            .verify_end();
    } catch (const std::exception&) {
        return fail(std::string(asn1_error));
    }
    if (k.version != 0)
        return fail(std::string(version_error));
    return k;
}

// The numbers make one two-prime key: n = p q, e d = 1 modulo both p - 1 and q - 1, and iqmp the
// inverse of q modulo p.
bool consistent(const RsaNumbers& k)
{
    const Botan::BigInt one(1);
    if (k.p <= one || k.q <= one || k.e <= one || k.d <= one || k.p * k.q != k.n)
        return false;
    if ((k.e * k.d) % (k.p - 1) != one || (k.e * k.d) % (k.q - 1) != one)
        return false;
    return (k.iqmp * k.q) % k.p == one;
}

}  // namespace

Result<SshPrivateKey, std::string> read_pkcs1_private_key(std::string_view text)
{
    auto der = pem_decode(text, pkcs1_pem_label);
    if (!der)
        return fail(der.error().message());
    const RsaNumbers k = TRY(decode_rsa_private_key(der->span()));
    if (!consistent(k))
        return fail(std::string(crypto_error));
    RsaPair pair{biguint_to_mpint(k.d), biguint_to_mpint(k.iqmp), biguint_to_mpint(k.p), biguint_to_mpint(k.q)};
    RsaPublic pub{biguint_magnitude(k.e), biguint_magnitude(k.n)};
    return SshPrivateKey{PublicKey{std::move(pub)}, {}, std::move(pair)};
}

}  // namespace tarnwick::ssh
