#include <botan/base64.h>

#include "passkey/botan_keys.hpp"
#include "passkey/der.hpp"
#include "passkey/pkcs8.hpp"

namespace tarnwick::passkey {

namespace {

constexpr std::string_view begin_line = "-----BEGIN PRIVATE KEY-----\n";
constexpr std::string_view end_line = "-----END PRIVATE KEY-----\n";
constexpr std::size_t line_length = 64;

kdbxmill::SecretBytes algorithm_identifier(std::span<const std::uint8_t> oid, std::span<const std::uint8_t> parameters,
                                           std::uint8_t parameters_tag)
{
    kdbxmill::SecretBytes content;
    der::append(content, der::tag::oid, oid);
    if (parameters_tag != 0)
        der::append(content, parameters_tag, parameters);
    return der::wrap(der::tag::sequence, content);
}

kdbxmill::SecretBytes private_key_info(const kdbxmill::SecretBytes& algorithm, const kdbxmill::SecretBytes& private_key)
{
    kdbxmill::SecretBytes content;
    der::append_small(content, 0);
    content.extend(algorithm.span());
    der::append(content, der::tag::octet_string, private_key.span());
    return der::wrap(der::tag::sequence, content);
}

kdbxmill::SecretBytes es256_der(const Es256Key& key)
{
    kdbxmill::SecretBytes public_key;
    der::append_bits(public_key, key.public_point);
    kdbxmill::SecretBytes ec_private_key;
    der::append_small(ec_private_key, 1);
    der::append(ec_private_key, der::tag::octet_string, key.scalar.span());
    der::append(ec_private_key, der::tag::context(1), public_key.span());
    return private_key_info(algorithm_identifier(der::oid::ec_public_key, der::oid::prime256v1, der::tag::oid),
                            der::wrap(der::tag::sequence, ec_private_key));
}

kdbxmill::SecretBytes eddsa_der(const EdDsaKey& key)
{
    kdbxmill::SecretBytes seed;
    der::append(seed, der::tag::octet_string, key.seed.span());
    return private_key_info(algorithm_identifier(der::oid::ed25519, {}, 0), seed);
}

kdbxmill::SecretBytes rs256_der(const Rs256Key& key)
{
    const Botan::RSA_PrivateKey& rsa = *key.key;
    kdbxmill::SecretBytes numbers;
    der::append_small(numbers, 0);
    for (const Botan::BigInt* number : {&rsa.get_n(), &rsa.get_e(), &rsa.get_d(), &rsa.get_p(), &rsa.get_q(),
                                        &rsa.get_d1(), &rsa.get_d2(), &rsa.get_c()})
        der::append_unsigned(numbers, magnitude_of(*number).span());
    return private_key_info(algorithm_identifier(der::oid::rsa_encryption, {}, der::tag::null),
                            der::wrap(der::tag::sequence, numbers));
}

}  // namespace

kdbxmill::SecretBytes passkey_key_der(const PasskeyKey& key)
{
    if (const auto* es256 = std::get_if<Es256Key>(&key))
        return es256_der(*es256);
    if (const auto* eddsa = std::get_if<EdDsaKey>(&key))
        return eddsa_der(*eddsa);
    return rs256_der(std::get<Rs256Key>(key));
}

kdbxmill::SecretText passkey_key_pem(const PasskeyKey& key)
{
    const kdbxmill::SecretBytes der = passkey_key_der(key);
    kdbxmill::SecretBytes base64 = kdbxmill::SecretBytes::with_capacity(Botan::base64_encode_max_output(der.size()));
    std::size_t consumed = 0;
    base64.commit(Botan::base64_encode(reinterpret_cast<char*>(base64.spare().data()), der.data(), der.size(), consumed,
                                       true));

    const std::size_t lines = (base64.size() + line_length - 1) / line_length;
    kdbxmill::SecretBytes text =
        kdbxmill::SecretBytes::with_capacity(begin_line.size() + base64.size() + lines + end_line.size());
    text.extend(begin_line);
    for (std::size_t at = 0; at < base64.size(); at += line_length) {
        text.extend(base64.span().subspan(at, std::min(line_length, base64.size() - at)));
        text.push_back('\n');
    }
    text.extend(end_line);
    return kdbxmill::SecretText(std::move(text));
}

}  // namespace tarnwick::passkey
