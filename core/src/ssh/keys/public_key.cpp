#include "ssh/keys/public_key.hpp"

#include <algorithm>

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;

namespace {

constexpr std::string_view sk_ed25519_name = "sk-ssh-ed25519@openssh.com";
constexpr std::string_view sk_ecdsa_name = "sk-ecdsa-sha2-nistp256@openssh.com";

struct CurveNames {
    Curve curve;
    std::string_view name;
    std::string_view algorithm;
};
constexpr CurveNames curves[] = {
    {Curve::P256, "nistp256", "ecdsa-sha2-nistp256"},
    {Curve::P384, "nistp384", "ecdsa-sha2-nistp384"},
    {Curve::P521, "nistp521", "ecdsa-sha2-nistp521"},
};

Result<std::array<std::uint8_t, 32>, KeyError> ed25519_point(SshReader& reader)
{
    const ByteView point = TRY(reader.string());
    if (point.size() != 32)
        return fail(KeyError::of(KeyError::Kind::Length));
    std::array<std::uint8_t, 32> out{};
    std::copy(point.begin(), point.end(), out.begin());
    return out;
}

// The curve name inside an ECDSA key must be the one its algorithm names.
Result<Bytes, KeyError> ecdsa_point(Curve curve, SshReader& reader)
{
    const std::string_view name = TRY(reader.text());
    if (name != curve_name(curve))
        return fail(KeyError::of(KeyError::Kind::AlgorithmUnknown));
    return copy_bytes(TRY(reader.string()));
}

Result<PublicKey, KeyError> read_rsa_public_key(SshReader& reader)
{
    RsaPublic key;
    key.e = copy_bytes(TRY(reader.positive_mpint()));
    key.n = copy_bytes(TRY(reader.positive_mpint()));
    return PublicKey{std::move(key)};
}

Result<PublicKey, KeyError> read_dsa_public_key(SshReader& reader)
{
    DsaPublic key;
    key.p = copy_bytes(TRY(reader.positive_mpint()));
    key.q = copy_bytes(TRY(reader.positive_mpint()));
    key.g = copy_bytes(TRY(reader.positive_mpint()));
    key.y = copy_bytes(TRY(reader.positive_mpint()));
    return PublicKey{std::move(key)};
}

}  // namespace

std::string_view curve_name(Curve curve)
{
    return curves[static_cast<int>(curve)].name;
}

std::optional<Curve> curve_named(std::string_view name)
{
    for (const CurveNames& c : curves)
        if (c.name == name)
            return c.curve;
    return std::nullopt;
}

std::string_view ecdsa_algorithm(Curve curve)
{
    return curves[static_cast<int>(curve)].algorithm;
}

std::string_view algorithm_name(const PublicKey& key)
{
    struct Name {
        std::string_view operator()(const Ed25519Public&) const { return "ssh-ed25519"; }
        std::string_view operator()(const RsaPublic&) const { return "ssh-rsa"; }
        std::string_view operator()(const EcdsaPublic& k) const { return ecdsa_algorithm(k.curve); }
        std::string_view operator()(const DsaPublic&) const { return "ssh-dss"; }
        std::string_view operator()(const SkEd25519Public&) const { return sk_ed25519_name; }
        std::string_view operator()(const SkEcdsaPublic&) const { return sk_ecdsa_name; }
    };
    return std::visit(Name{}, key.value);
}

Result<PublicKey, KeyError> read_public_fields(std::string_view algorithm, SshReader& reader)
{
    if (algorithm == "ssh-ed25519")
        return PublicKey{Ed25519Public{TRY(ed25519_point(reader))}};
    if (algorithm == "ssh-rsa")
        return read_rsa_public_key(reader);
    if (algorithm == "ssh-dss")
        return read_dsa_public_key(reader);
    for (const CurveNames& c : curves)
        if (algorithm == c.algorithm)
            return PublicKey{EcdsaPublic{c.curve, TRY(ecdsa_point(c.curve, reader))}};
    if (algorithm == sk_ed25519_name) {
        SkEd25519Public key{TRY(ed25519_point(reader)), {}};
        key.application = std::string(TRY(reader.text()));
        return PublicKey{std::move(key)};
    }
    if (algorithm == sk_ecdsa_name) {
        SkEcdsaPublic key{TRY(ecdsa_point(Curve::P256, reader)), {}};
        key.application = std::string(TRY(reader.text()));
        return PublicKey{std::move(key)};
    }
    return fail(KeyError::of(KeyError::Kind::AlgorithmUnknown));
}

Result<PublicKey, KeyError> decode_public_blob(ByteView blob)
{
    SshReader reader(blob);
    const std::string_view algorithm = TRY(reader.text());
    PublicKey key = TRY(read_public_fields(algorithm, reader));
    TRY(reader.finish());
    return key;
}

Bytes public_blob(const PublicKey& key)
{
    Bytes out;
    put_text(out, algorithm_name(key));
    struct Fields {
        Bytes& out;
        void operator()(const Ed25519Public& k) const { put_string(out, k.point); }
        void operator()(const RsaPublic& k) const
        {
            put_mpint(out, k.e);
            put_mpint(out, k.n);
        }
        void operator()(const EcdsaPublic& k) const
        {
            put_text(out, curve_name(k.curve));
            put_string(out, k.point);
        }
        void operator()(const DsaPublic& k) const
        {
            for (const Bytes* part : {&k.p, &k.q, &k.g, &k.y})
                put_mpint(out, *part);
        }
        void operator()(const SkEd25519Public& k) const
        {
            put_string(out, k.point);
            put_text(out, k.application);
        }
        void operator()(const SkEcdsaPublic& k) const
        {
            put_text(out, curve_name(Curve::P256));
            put_string(out, k.point);
            put_text(out, k.application);
        }
    };
    std::visit(Fields{out}, key.value);
    return out;
}

}  // namespace tarnwick::ssh
