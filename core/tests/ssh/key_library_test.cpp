// The key library's own edges: mpints, key blobs and lines, error texts, and the routing of key
// texts to their readers.

#include <gtest/gtest.h>

#include "ssh/keys/key_generation.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/mpint.hpp"
#include "ssh/keys/openssh_key.hpp"
#include "ssh/keys/pem.hpp"
#include "ssh/keys/public_line.hpp"
#include "ssh/keys/signature.hpp"
#include "ssh/keys/signer.hpp"

namespace tarnwick::ssh {
namespace {

std::string generated_text(SshKind kind, std::string_view comment = "")
{
    kdbxmill::OsRandom random;
    return std::string(generate_ssh_key(kind, comment, random)->view());
}

kdbxmill::Result<SshPrivateKey, std::string> load(std::string_view text)
{
    return load_private_key(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(SshKeys, MpintsReadAsUnsignedNumbers)
{
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{}, "0"}, {{0x00}, "0"}, {{0x00, 0x80}, "128"}, {{0x00, 0x00, 0x01}, "1"}, {{0x7F, 0xFF}, "32767"}};
    for (const auto& [bytes, value] : cases)
        EXPECT_EQ(mpint_to_biguint(bytes)->to_dec_string(), value);
    EXPECT_EQ(mpint_to_biguint(Bytes{0x80}).error(), "the RSA key has a negative component");
    EXPECT_EQ(mpint_to_biguint(Bytes{0xFF, 0x00}).error(), "the RSA key has a negative component");
    EXPECT_EQ(biguint_to_mpint(Botan::BigInt(128)).view(), std::string_view("\x00\x80", 2));
    EXPECT_EQ(biguint_to_mpint(Botan::BigInt(0)).size(), 0u);
}

TEST(SshKeys, ErrorTexts)
{
    using K = KeyError::Kind;
    const std::vector<std::pair<KeyError, std::string>> texts = {
        {KeyError::of(K::AlgorithmUnknown), "unknown algorithm"},
        {KeyError::of(K::FormatEncoding), "format encoding error"},
        {KeyError::of(K::Length), "length invalid"},
        {KeyError::trailing(3), "unexpected trailing data at end of message (3 bytes)"},
        {KeyError::of(K::Crypto), "cryptographic error"},
        {KeyError::of(K::PublicKey), "public key is incorrect"},
    };
    for (const auto& [error, text] : texts)
        EXPECT_EQ(error.message(), text);
}

TEST(SshKeys, BlobsAndLinesRoundTrip)
{
    const auto key = load(generated_text(SshKind::EcdsaP384, "c"));
    ASSERT_TRUE(key);
    const Bytes blob = public_blob(key->public_key);
    EXPECT_EQ(decode_public_blob(blob).value(), key->public_key);
    Bytes longer = blob;
    longer.push_back(0);
    EXPECT_EQ(decode_public_blob(longer).error().message(), "unexpected trailing data at end of message (1 bytes)");
    EXPECT_EQ(decode_public_blob(ByteView(blob).first(blob.size() - 1)).error().message(), "length invalid");

    const std::string line = public_key_line(key->public_key, "a comment with spaces");
    const auto parsed = parse_public_key_line("\t" + line + "  \n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->blob, blob);
    EXPECT_EQ(parsed->comment, "a comment with spaces");
    EXPECT_EQ(public_key_line(key->public_key, ""), line.substr(0, line.find(" a comment")));

    const std::string base64 = line.substr(line.find(' ') + 1, line.find(" a comment") - line.find(' ') - 1);
    EXPECT_FALSE(parse_public_key_line("ssh-ed25519 " + base64));  // the blob is another algorithm's
    EXPECT_FALSE(parse_public_key_line("ecdsa-sha2-nistp384 " + base64.substr(1)));
    EXPECT_FALSE(parse_public_key_line("ecdsa-sha2-nistp384"));
    EXPECT_FALSE(parse_public_key_line(""));
    EXPECT_EQ(fingerprint_sha256(blob).size(), 7u + 43u);
}

TEST(SshKeys, KeyTextsGoToTheirReaders)
{
    const std::string openssh = generated_text(SshKind::Ed25519, "x");
    EXPECT_TRUE(load(openssh));
    EXPECT_EQ(load("caf\xe9").error(), "the key file is not text");
    EXPECT_EQ(load("").error(), "not an OpenSSH or PEM private key");
    EXPECT_EQ(load("-----BEGIN PRIVATE KEY-----\nMC4=\n-----END PRIVATE KEY-----\n").error(),
              "not an OpenSSH or PEM private key");
    EXPECT_EQ(load("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n").error(),
              load_key_text::old_encrypted_pem);
    EXPECT_EQ(load("-----BEGIN RSA PRIVATE KEY-----\nMAA=\n-----END RSA PRIVATE KEY-----\n").error(),
              "PKCS#1 ASN.1 error");
    // An OpenSSH text beside a PKCS#1 block is read as OpenSSH alone.
    std::string broken = openssh;
    broken.replace(broken.find('\n') + 1, 4, "AAAA");
    EXPECT_EQ(load(broken + "-----BEGIN RSA PRIVATE KEY-----\n").error(), "format encoding error");
    EXPECT_EQ(load("BEGIN OPENSSH PRIVATE KEY").error(), "PEM encoding error");
}

TEST(SshKeys, PrivateSectionsAreChecked)
{
    const std::string first = generated_text(SshKind::Ed25519, "c");
    const std::string second = generated_text(SshKind::Ed25519, "c");
    const auto key = load(first);
    const auto other = load(second);

    // The outer public key of another key in front of this private section.
    auto a = pem_decode(first, openssh_pem_label);
    const auto b = pem_decode(second, openssh_pem_label);
    constexpr std::size_t blob_at = 15 + 8 + 8 + 4 + 4 + 4;  // magic, "none", "none", no options, count, length
    std::copy(b->data() + blob_at, b->data() + blob_at + 51, a->data() + blob_at);
    EXPECT_EQ(load(pem_encode(a->span(), openssh_pem_label, 70).view()).error(), "public key is incorrect");

    // A seed that does not make the public key it is stored with signs nothing.
    const SshPrivateKey mixed{other->public_key, "c", Ed25519Pair{std::get<Ed25519Pair>(key->pair)}};
    const auto reread = load(write_openssh_private_key(mixed)->view());
    ASSERT_TRUE(reread);
    EXPECT_FALSE(sign_with_key(*reread, Bytes{1}, 0));
    EXPECT_EQ(decrypt_private_key(*key, Bytes{}).error().message(), "private key is already decrypted");
}

TEST(SshKeys, SignaturesOfOurOwnVerify)
{
    for (const SshKind kind : {SshKind::Ed25519, SshKind::EcdsaP384}) {
        const auto key = load(generated_text(kind));
        const Bytes data{1, 2, 3};
        const auto signature = sign_with_key(*key, data, 0);
        ASSERT_TRUE(signature);
        EXPECT_TRUE(verify_signature(key->public_key, *signature, data));
        SignatureBlob renamed = *decode_signature_blob(*signature);
        renamed.algorithm = renamed.algorithm == "ssh-ed25519" ? "ssh-rsa" : "ecdsa-sha2-nistp256";
        EXPECT_FALSE(verify_signature(key->public_key, encode_signature_blob(renamed.algorithm, renamed.signature), data));
        Bytes trailing = *signature;
        trailing.push_back(0);
        EXPECT_FALSE(verify_signature(key->public_key, trailing, data));
    }
}

}  // namespace
}  // namespace tarnwick::ssh
