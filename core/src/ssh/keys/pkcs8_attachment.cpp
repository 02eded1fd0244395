#include "ssh/keys/pkcs8_attachment.hpp"

#include <botan/data_src.h>
#include <botan/ed25519.h>
#include <botan/pkcs8.h>
#include <botan/rsa.h>

#include <exception>
#include <memory>

#include "ssh/keys/mpint.hpp"
#include "ssh/keys/openssh_key.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;

namespace {

std::unique_ptr<Botan::Private_Key> load_der(std::span<const std::uint8_t> der)
{
    try {
        Botan::DataSource_Memory source(der.data(), der.size());
        return Botan::PKCS8::load_key(source);
    } catch (const std::exception&) {
        return nullptr;
    }
}

SshPrivateKey from_ed25519(const Botan::Ed25519_PrivateKey& key)
{
    const auto& both = key.get_private_key();  // seed, then public point
    Ed25519Public pub;
    std::copy(both.begin() + 32, both.end(), pub.point.begin());
    Ed25519Pair pair{kdbxmill::SecretKey<32>(std::span<const std::uint8_t, 32>(both.data(), 32))};
    return SshPrivateKey{PublicKey{pub}, {}, std::move(pair)};
}

SshPrivateKey from_rsa(const Botan::RSA_PrivateKey& key)
{
    RsaPublic pub{biguint_magnitude(key.get_e()), biguint_magnitude(key.get_n())};
    RsaPair pair{biguint_to_mpint(key.get_d()), biguint_to_mpint(key.get_c()), biguint_to_mpint(key.get_p()),
                 biguint_to_mpint(key.get_q())};
    return SshPrivateKey{PublicKey{std::move(pub)}, {}, std::move(pair)};
}

}  // namespace

Result<OpensshAttachment, std::string> pkcs8_to_openssh_attachment(std::span<const std::uint8_t> der,
                                                                  std::string_view comment)
{
    const std::unique_ptr<Botan::Private_Key> loaded = load_der(der);
    SshPrivateKey key;
    std::string name;
    if (const auto* ed = dynamic_cast<const Botan::Ed25519_PrivateKey*>(loaded.get())) {
        key = from_ed25519(*ed);
        name = "id_ed25519";
    } else if (const auto* rsa = dynamic_cast<const Botan::RSA_PrivateKey*>(loaded.get())) {
        key = from_rsa(*rsa);
        name = "id_rsa";
    } else {
        return fail(std::string(not_ed25519_or_rsa_text));
    }
    key.comment = std::string(comment);
    auto text = write_openssh_private_key(key);
    if (!text)
        return fail(text.error().message());
    return OpensshAttachment{std::move(*text), std::move(name)};
}

}  // namespace tarnwick::ssh
