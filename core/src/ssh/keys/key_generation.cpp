/*
 * Makes a key pair of the asked kind, puts the comment in and writes it as OpenSSH text. A maker
 * for each kind draws from the caller's random source, either directly or through an adapter that
 * the crypto library can call. Failures of the source and exceptions of the library both end as an
 * error text in key_of_kind, so no maker catches anything itself.
 */
#include "ssh/keys/key_generation.hpp"

#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/ed25519.h>
#include <botan/rng.h>
#include <botan/rsa.h>

#include <exception>

#include "ssh/keys/ecdsa_curves.hpp"
#include "ssh/keys/mpint.hpp"
#include "ssh/keys/openssh_key.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;

namespace {

// The crypto library's generators draw from the program's random source; a failure of the source
// stops the generation with the source's text.
class SourceRng final : public Botan::RandomNumberGenerator {
public:
    explicit SourceRng(kdbxmill::RandomSource& source) : source_(source) {}

    // Carries the source's error through the library's code, because randomize returns nothing and
    // can report a failure only by throwing.
    struct Failed {
        std::string text;
    };

    void randomize(std::uint8_t output[], std::size_t length) override
    {
        auto filled = source_.fill(std::span(output, length));
        if (!filled)
            throw Failed{filled.error()};
    }
    // The adapter holds no state besides the source: entropy offered to it is dropped, and it
    // reports itself as seeded.
    bool accepts_input() const override { return false; }
    void add_entropy(const std::uint8_t[], std::size_t) override {}
    std::string name() const override { return "tarnwick random source"; }
    void clear() override {}
    bool is_seeded() const override { return true; }

private:
    kdbxmill::RandomSource& source_;
};

Result<SshPrivateKey, std::string> ed25519_key(kdbxmill::RandomSource& random)
{
    kdbxmill::SecretKey<32> seed;
    TRY(random.fill(seed.span()));
    const Botan::secure_vector<std::uint8_t> secret(seed.data(), seed.data() + seed.size);
    const Botan::Ed25519_PrivateKey key(secret);
    Ed25519Public pub;
    const std::vector<std::uint8_t> point = key.get_public_key();
    std::copy(point.begin(), point.end(), pub.point.begin());
    // The seed itself is kept as the private half; the public point can be derived from it again.
    return SshPrivateKey{PublicKey{pub}, {}, Ed25519Pair{seed}};
}

Result<SshPrivateKey, std::string> rsa_key(kdbxmill::RandomSource& random)
{
    SourceRng rng(random);
    const Botan::RSA_PrivateKey key(rng, 4096, 65537);
    RsaPublic pub{biguint_magnitude(key.get_e()), biguint_magnitude(key.get_n())};
    // The order is d, the inverse of q modulo p (get_c), p, q. These go through biguint_to_mpint
    // into secret buffers, while the public e and n are plain magnitudes.
    RsaPair pair{biguint_to_mpint(key.get_d()), biguint_to_mpint(key.get_c()), biguint_to_mpint(key.get_p()),
                 biguint_to_mpint(key.get_q())};
    return SshPrivateKey{PublicKey{std::move(pub)}, {}, std::move(pair)};
}

Result<SshPrivateKey, std::string> ecdsa_p384_key(kdbxmill::RandomSource& random)
{
    const Botan::EC_Group group(std::string(ecdsa_curve(Curve::P384).group_name));
    Botan::BigInt scalar;
    // 48 bytes are 384 bits, as long as the curve's order. A value out of range is thrown away
    // rather than reduced, since a reduction would make some scalars likelier than others.
    do {
        kdbxmill::SecretKey<48> bytes;
        TRY(random.fill(bytes.span()));
        scalar = Botan::BigInt(bytes.data(), bytes.size);
    } while (scalar.is_zero() || scalar >= group.get_order());
    SourceRng rng(random);
    // The scalar must not be zero here: the library takes zero as a request to make a random key,
    // and the point would then not belong to the scalar stored below.
    const Botan::ECDSA_PrivateKey key(rng, group, scalar);
    // The uncompressed form is the byte 04 followed by both coordinates, 1 + 48 + 48 = 97 bytes
    // for this curve.
    const std::vector<std::uint8_t> point = key.public_point().encode(Botan::PointGFp::UNCOMPRESSED);
    EcdsaPublic pub{Curve::P384, Bytes(point.begin(), point.end())};
    return SshPrivateKey{PublicKey{std::move(pub)}, {}, EcdsaPair{biguint_to_mpint(scalar)}};
}

Result<SshPrivateKey, std::string> key_of_kind(SshKind kind, kdbxmill::RandomSource& random)
{
    try {
        switch (kind) {
        case SshKind::Ed25519: return ed25519_key(random);
        case SshKind::Rsa4096: return rsa_key(random);
        case SshKind::EcdsaP384: return ecdsa_p384_key(random);
        }
    } catch (const SourceRng::Failed& failed) {
        // Failed does not derive from std::exception, so it needs this handler of its own to keep
        // the source's text.
        return fail(failed.text);
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
    return fail(std::string("unknown key kind"));
}

}  // namespace

std::optional<SshKind> ssh_kind_named(std::string_view name)
{
    if (name == "ed25519")
        return SshKind::Ed25519;
    if (name == "rsa4096")
        return SshKind::Rsa4096;
    if (name == "ecdsa-p384")
        return SshKind::EcdsaP384;
    return std::nullopt;
}

Result<kdbxmill::SecretText, std::string> generate_ssh_key(SshKind kind, std::string_view comment,
                                                           kdbxmill::RandomSource& random)
{
    SshPrivateKey key = TRY(key_of_kind(kind, random));
    // The makers leave the comment empty; it has to be set before the key is written, as it
    // becomes part of the text.
    key.comment = std::string(comment);
    auto text = write_openssh_private_key(key);
    if (!text)
        return fail(text.error().message());
    return std::move(*text);
}

}  // namespace tarnwick::ssh
