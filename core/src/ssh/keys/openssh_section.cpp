#include "ssh/keys/openssh_section.hpp"

#include <algorithm>

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;
using kdbxmill::SecretBytes;

namespace {

using Pair = decltype(SshPrivateKey::pair);

struct ReadPair {
    PublicKey public_key;
    Pair pair;
};

Result<ReadPair, KeyError> read_ed25519(SshReader& reader)
{
    PublicKey key = TRY(read_public_fields("ssh-ed25519", reader));
    const ByteView both = TRY(reader.string());
    const auto& point = std::get<Ed25519Public>(key.value).point;
    if (both.size() != 64 || !std::equal(point.begin(), point.end(), both.begin() + 32))
        return fail(KeyError::of(KeyError::Kind::FormatEncoding));
    Ed25519Pair pair{kdbxmill::SecretKey<32>(both.first<32>())};
    return ReadPair{std::move(key), std::move(pair)};
}

// n and e come first here, in the opposite order to the public blob.
Result<ReadPair, KeyError> read_rsa(SshReader& reader)
{
    RsaPublic pub;
    pub.n = copy_bytes(TRY(reader.positive_mpint()));
    pub.e = copy_bytes(TRY(reader.positive_mpint()));
    RsaPair pair;
    for (SecretBytes* part : {&pair.d, &pair.iqmp, &pair.p, &pair.q})
        *part = SecretBytes(TRY(reader.string()));
    return ReadPair{PublicKey{std::move(pub)}, std::move(pair)};
}

Result<ReadPair, KeyError> read_ecdsa(std::string_view algorithm, SshReader& reader)
{
    PublicKey key = TRY(read_public_fields(algorithm, reader));
    EcdsaPair pair{SecretBytes(TRY(reader.string()))};
    return ReadPair{std::move(key), std::move(pair)};
}

Result<ReadPair, KeyError> read_dsa(SshReader& reader)
{
    PublicKey key = TRY(read_public_fields("ssh-dss", reader));
    DsaPair pair{SecretBytes(TRY(reader.string()))};
    return ReadPair{std::move(key), std::move(pair)};
}

Result<ReadPair, KeyError> read_security_key(std::string_view algorithm, SshReader& reader)
{
    PublicKey key = TRY(read_public_fields(algorithm, reader));
    SecurityKeyPair pair;
    pair.flags = TRY(reader.u8());
    pair.key_handle = SecretBytes(TRY(reader.string()));
    pair.reserved = copy_bytes(TRY(reader.string()));
    return ReadPair{std::move(key), std::move(pair)};
}

Result<ReadPair, KeyError> read_pair(SshReader& reader)
{
    const std::string_view algorithm = TRY(reader.text());
    if (algorithm == "ssh-ed25519")
        return read_ed25519(reader);
    if (algorithm == "ssh-rsa")
        return read_rsa(reader);
    if (algorithm == "ssh-dss")
        return read_dsa(reader);
    if (algorithm.starts_with("ecdsa-sha2-"))
        return read_ecdsa(algorithm, reader);
    if (algorithm.starts_with("sk-"))
        return read_security_key(algorithm, reader);
    return fail(KeyError::of(KeyError::Kind::AlgorithmUnknown));
}

Result<void, KeyError> check_padding(ByteView padding, std::size_t block_size)
{
    if (padding.size() >= block_size)
        return fail(KeyError::of(KeyError::Kind::Length));
    for (std::size_t i = 0; i < padding.size(); ++i)
        if (padding[i] != static_cast<std::uint8_t>(i + 1))
            return fail(KeyError::of(KeyError::Kind::FormatEncoding));
    return {};
}

void write_pair(SecretBytes& out, const PublicKey& public_key, const Pair& pair)
{
    put_text(out, algorithm_name(public_key));
    if (const auto* rsa = std::get_if<RsaPair>(&pair)) {
        const auto& pub = std::get<RsaPublic>(public_key.value);
        put_mpint(out, pub.n);
        put_mpint(out, pub.e);
        for (const SecretBytes* part : {&rsa->d, &rsa->iqmp, &rsa->p, &rsa->q})
            put_string(out, part->span());
        return;
    }
    // Every other kind lays out its public fields as the blob does after the name.
    const Bytes blob = public_blob(public_key);
    SshReader name(blob);
    (void)name.string();
    put_bytes(out, name.rest());
    if (const auto* ed = std::get_if<Ed25519Pair>(&pair)) {
        put_u32(out, 64);
        put_bytes(out, ed->seed.span());
        put_bytes(out, std::get<Ed25519Public>(public_key.value).point);
    } else if (const auto* ec = std::get_if<EcdsaPair>(&pair)) {
        put_string(out, ec->scalar.span());
    } else if (const auto* dsa = std::get_if<DsaPair>(&pair)) {
        put_string(out, dsa->x.span());
    } else if (const auto* sk = std::get_if<SecurityKeyPair>(&pair)) {
        put_u8(out, sk->flags);
        put_string(out, sk->key_handle.span());
        put_string(out, sk->reserved);
    }
}

}  // namespace

Result<SshPrivateKey, KeyError> read_private_section(ByteView section, const PublicKey& outer, std::size_t block_size)
{
    if (section.size() % block_size != 0)
        return fail(KeyError::of(KeyError::Kind::Length));
    SshReader reader(section);
    const std::uint32_t check1 = TRY(reader.u32());
    const std::uint32_t check2 = TRY(reader.u32());
    if (check1 != check2)
        return fail(KeyError::of(KeyError::Kind::Crypto));
    ReadPair read = TRY(read_pair(reader));
    std::string comment(TRY(reader.text()));
    TRY(check_padding(reader.rest(), block_size));
    if (!(read.public_key == outer))
        return fail(KeyError::of(KeyError::Kind::PublicKey));
    return SshPrivateKey{std::move(read.public_key), std::move(comment), std::move(read.pair)};
}

Result<SecretBytes, KeyError> write_private_section(const SshPrivateKey& key, std::uint32_t check)
{
    if (key.is_encrypted())
        return fail(KeyError::of(KeyError::Kind::Encrypted));
    SecretBytes out = SecretBytes::with_capacity(4096);
    put_u32(out, check);
    put_u32(out, check);
    write_pair(out, key.public_key, key.pair);
    put_text(out, key.comment);
    for (std::uint8_t pad = 1; out.size() % 8 != 0; ++pad)
        out.push_back(pad);
    return out;
}

}  // namespace tarnwick::ssh
