// The key library against OpenSSH's own tools: keys that ssh-keygen makes in every kind, cipher
// and format are read to the same public keys, fingerprints and comments; signatures are checked
// by ssh-keygen; the keys this program writes are read back by ssh-keygen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/openssh_key.hpp"
#include "ssh/keys/pkcs8_attachment.hpp"
#include "ssh/keys/public_line.hpp"
#include "ssh/keys/signature.hpp"
#include "ssh/keys/signer.hpp"
#include "support/openssh_tools.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::ssh {
namespace {

using testing::keygen_public_line;
using testing::make_ssh_key;
using testing::run_tool;

class OpensshKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = new testing::TempDir(); }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static const testing::TempDir& dir() { return *dir_; }

    static SshPrivateKey load(const std::filesystem::path& path)
    {
        const std::string text = testing::read_text(path);
        auto key = load_private_key(testing::bytes_of(text));
        if (!key)
            ADD_FAILURE() << path << ": " << key.error();
        return key ? std::move(*key) : SshPrivateKey{};
    }

    // "256 SHA256:... comment (ED25519)" of ssh-keygen -l: the fingerprint.
    static std::string keygen_fingerprint(const std::filesystem::path& path)
    {
        const std::string out = run_tool({"ssh-keygen", "-l", "-E", "sha256", "-f", path.string()});
        const std::size_t start = out.find(' ') + 1;
        return out.substr(start, out.find(' ', start) - start);
    }

    static testing::TempDir* dir_;
};

testing::TempDir* OpensshKeys::dir_ = nullptr;

struct KindCase {
    std::string type;
    std::vector<std::string> extra;
    std::string algorithm;
};

TEST_F(OpensshKeys, UnencryptedKeysOfEveryKindReadAsSshKeygenShowsThem)
{
    const std::vector<KindCase> cases = {
        {"ed25519", {}, "ssh-ed25519"},
        {"rsa", {"-b", "2048"}, "ssh-rsa"},
        {"ecdsa", {"-b", "256"}, "ecdsa-sha2-nistp256"},
        {"ecdsa", {"-b", "384"}, "ecdsa-sha2-nistp384"},
        {"ecdsa", {"-b", "521"}, "ecdsa-sha2-nistp521"},
        {"dsa", {}, "ssh-dss"},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.algorithm);
        const auto path = make_ssh_key(dir() / ("plain_" + c.algorithm), c.type, "", "user@" + c.algorithm, c.extra);
        const SshPrivateKey key = load(path);
        EXPECT_FALSE(key.is_encrypted());
        EXPECT_EQ(key.comment, "user@" + c.algorithm);
        EXPECT_EQ(algorithm_name(key.public_key), c.algorithm);
        EXPECT_EQ(public_key_line(key.public_key, ""), keygen_public_line(path));
        EXPECT_EQ(fingerprint_sha256(public_blob(key.public_key)), keygen_fingerprint(path));
    }
}

TEST_F(OpensshKeys, EncryptedKeysInEveryCipherStayEncipheredUntilTheirPassphrase)
{
    const std::vector<std::string> ciphers = {
        "aes128-cbc", "aes192-cbc", "aes256-cbc", "aes128-ctr", "aes192-ctr", "aes256-ctr", "3des-cbc",
        "aes128-gcm@openssh.com", "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"};
    for (const std::string& cipher : ciphers) {
        SCOPED_TRACE(cipher);
        const auto path = make_ssh_key(dir() / ("enc_" + cipher), "ed25519", "correct horse", "secret comment",
                                       {"-Z", cipher, "-a", "2"});
        const SshPrivateKey key = load(path);
        ASSERT_TRUE(key.is_encrypted());
        EXPECT_EQ(std::get<EncryptedPart>(key.pair).cipher, cipher);
        EXPECT_EQ(key.comment, "");
        EXPECT_EQ(public_key_line(key.public_key, ""), keygen_public_line(path, "correct horse"));

        const auto opened = decrypt_private_key(key, testing::bytes_of("correct horse"));
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_FALSE(opened->is_encrypted());
        EXPECT_EQ(opened->comment, "secret comment");
        EXPECT_EQ(opened->public_key, key.public_key);

        const auto wrong = decrypt_private_key(key, testing::bytes_of("correct horsf"));
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().message(), "cryptographic error");
    }
}

TEST_F(OpensshKeys, EncryptedRsaKeyWithTheDefaultCipherAndRoundsSigns)
{
    const auto path = make_ssh_key(dir() / "enc_rsa", "rsa", "pw", "rsa comment", {"-b", "2048"});
    const SshPrivateKey key = load(path);
    ASSERT_TRUE(key.is_encrypted());
    EXPECT_EQ(std::get<EncryptedPart>(key.pair).cipher, "aes256-ctr");
    EXPECT_EQ(decrypt_private_key(key, testing::bytes_of("")).error().message(), "cryptographic error");
    const auto opened = decrypt_private_key(key, testing::bytes_of("pw"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->comment, "rsa comment");

    const auto data = testing::sshsig_signed_data("hello", "file");
    const auto signature = sign_with_key(*opened, data, rsa_sha2_512_flag);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(testing::sshsig_verifies(dir().path(), public_blob(key.public_key), *signature, "hello", "file"));
}

TEST_F(OpensshKeys, SignaturesAreAcceptedBySshKeygen)
{
    struct SignCase {
        std::string type;
        std::vector<std::string> extra;
        std::uint32_t flags;
        std::string algorithm;
    };
    const std::vector<SignCase> cases = {
        {"ed25519", {}, 0, "ssh-ed25519"},
        {"rsa", {"-b", "2048"}, rsa_sha2_512_flag, "rsa-sha2-512"},
        {"rsa", {"-b", "2048"}, rsa_sha2_256_flag, "rsa-sha2-256"},
        {"rsa", {"-b", "2048"}, rsa_sha2_256_flag | rsa_sha2_512_flag, "rsa-sha2-512"},
        {"ecdsa", {"-b", "256"}, 0, "ecdsa-sha2-nistp256"},
        {"ecdsa", {"-b", "384"}, 0, "ecdsa-sha2-nistp384"},
    };
    const std::string message = "the message that is signed\n";
    int n = 0;
    for (const SignCase& c : cases) {
        SCOPED_TRACE(c.algorithm);
        const auto path = make_ssh_key(dir() / ("sign_" + std::to_string(n++)), c.type, "", "", c.extra);
        const SshPrivateKey key = load(path);
        const auto data = testing::sshsig_signed_data(message, "file");
        const auto signature = sign_with_key(key, data, c.flags);
        ASSERT_TRUE(signature);
        EXPECT_EQ(decode_signature_blob(*signature)->algorithm, c.algorithm);
        const Bytes blob = public_blob(key.public_key);
        EXPECT_TRUE(testing::sshsig_verifies(dir().path(), blob, *signature, message, "file"));
        EXPECT_FALSE(testing::sshsig_verifies(dir().path(), blob, *signature, message + "!", "file"));
        EXPECT_TRUE(verify_signature(key.public_key, *signature, data));
        auto altered = data;
        altered.back() ^= 1;
        EXPECT_FALSE(verify_signature(key.public_key, *signature, altered));
    }
}

TEST_F(OpensshKeys, KeysThatCannotSignHereGiveNoSignature)
{
    const SshPrivateKey rsa = load(make_ssh_key(dir() / "nosign_rsa", "rsa", "", "", {"-b", "2048"}));
    EXPECT_FALSE(sign_with_key(rsa, testing::bytes_of("data"), 0));  // SHA-1 signatures are never made
    const SshPrivateKey p521 = load(make_ssh_key(dir() / "nosign_521", "ecdsa", "", "", {"-b", "521"}));
    EXPECT_FALSE(sign_with_key(p521, testing::bytes_of("data"), 0));
    EXPECT_FALSE(kind_can_sign(p521.public_key));
    const SshPrivateKey dsa = load(make_ssh_key(dir() / "nosign_dsa", "dsa", "", ""));
    EXPECT_FALSE(sign_with_key(dsa, testing::bytes_of("data"), 0));
    EXPECT_FALSE(kind_can_sign(dsa.public_key));
}

TEST_F(OpensshKeys, WrittenKeysAreReadBySshKeygenWithTheirComment)
{
    for (const std::string type : {"ed25519", "ecdsa", "rsa"}) {
        SCOPED_TRACE(type);
        const auto path = make_ssh_key(dir() / ("rewrite_" + type), type, "", "first comment");
        SshPrivateKey key = load(path);
        key.comment = "a new comment";
        const auto text = write_openssh_private_key(key);
        ASSERT_TRUE(text);
        const auto written = dir() / ("written_" + type);
        testing::write_file(written, text->view(), 0600);
        EXPECT_EQ(keygen_public_line(written), keygen_public_line(path));
        const std::string listed = run_tool({"ssh-keygen", "-l", "-f", written.string()});
        EXPECT_NE(listed.find(" a new comment ("), std::string::npos) << listed;
        // The same key writes the same text.
        EXPECT_EQ(write_openssh_private_key(key)->view(), text->view());
    }
}

TEST_F(OpensshKeys, Pkcs1PemKeysLoadWithoutCommentAndTheirEncryptedFormIsRefusedWithAHint)
{
    const auto plain = make_ssh_key(dir() / "pem_rsa", "rsa", "", "dropped", {"-b", "2048", "-m", "PEM"});
    ASSERT_NE(testing::read_text(plain).find("BEGIN RSA PRIVATE KEY"), std::string::npos);
    const SshPrivateKey key = load(plain);
    EXPECT_EQ(key.comment, "");
    EXPECT_EQ(public_key_line(key.public_key, ""), keygen_public_line(plain));
    const auto data = testing::sshsig_signed_data("pem", "file");
    const auto signature = sign_with_key(key, data, rsa_sha2_512_flag);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(testing::sshsig_verifies(dir().path(), public_blob(key.public_key), *signature, "pem", "file"));

    const auto encrypted = make_ssh_key(dir() / "pem_rsa_enc", "rsa", "passw", "", {"-b", "2048", "-m", "PEM"});
    const auto refused = load_private_key(testing::bytes_of(testing::read_text(encrypted)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), load_key_text::old_encrypted_pem);
}

TEST_F(OpensshKeys, Pkcs8AndSec1PemAreNotReadAsPrivateKeys)
{
    const auto pkcs8 = dir() / "pkcs8.pem";
    run_tool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", pkcs8.string()});
    const auto sec1 = dir() / "sec1.pem";
    run_tool({"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", sec1.string()});
    for (const auto& path : {pkcs8, sec1}) {
        const auto loaded = load_private_key(testing::bytes_of(testing::read_text(path)));
        ASSERT_FALSE(loaded) << path;
        EXPECT_EQ(loaded.error(), load_key_text::unknown_format);
    }
}

TEST_F(OpensshKeys, Pkcs8KeysBecomeOpensshAttachments)
{
    const auto ed_der = dir() / "ed.der";
    run_tool({"openssl", "genpkey", "-algorithm", "ed25519", "-outform", "DER", "-out", ed_der.string()});
    // openssl genpkey writes RSA and EC keys in their traditional forms; pkcs8 -topk8 makes PKCS#8 of them.
    const auto pkcs8_der = [&](std::vector<std::string> genpkey, const std::string& name) {
        const auto traditional = dir() / (name + ".pem");
        genpkey.insert(genpkey.begin(), {"openssl", "genpkey"});
        genpkey.insert(genpkey.end(), {"-out", traditional.string()});
        run_tool(genpkey);
        const auto der = dir() / (name + ".der");
        run_tool({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", traditional.string(), "-outform", "DER", "-out",
                  der.string()});
        return der;
    };
    const auto rsa_der = pkcs8_der({"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}, "rsa");
    const auto rsa_pub = dir() / "rsa_pub.pem";
    run_tool({"openssl", "pkey", "-inform", "DER", "-in", rsa_der.string(), "-pubout", "-out", rsa_pub.string()});

    const auto ed = pkcs8_to_openssh_attachment(testing::bytes_of(testing::read_text(ed_der)), "imported key");
    ASSERT_TRUE(ed) << ed.error();
    EXPECT_EQ(ed->name, "id_ed25519");
    const auto ed_file = dir() / "from_pkcs8_ed";
    testing::write_file(ed_file, ed->text.view(), 0600);
    const SshPrivateKey ed_key = load(ed_file);
    EXPECT_EQ(ed_key.comment, "imported key");
    // The DER's public key is its last 32 bytes once openssl writes it as SubjectPublicKeyInfo.
    const std::string spki = run_tool({"openssl", "pkey", "-inform", "DER", "-in", ed_der.string(), "-pubout",
                                       "-outform", "DER"});
    const auto& point = std::get<Ed25519Public>(ed_key.public_key.value).point;
    EXPECT_EQ(std::string(point.begin(), point.end()), spki.substr(spki.size() - 32));
    EXPECT_EQ(public_key_line(ed_key.public_key, ""), keygen_public_line(ed_file));

    const auto rsa = pkcs8_to_openssh_attachment(testing::bytes_of(testing::read_text(rsa_der)), "");
    ASSERT_TRUE(rsa) << rsa.error();
    EXPECT_EQ(rsa->name, "id_rsa");
    const auto rsa_file = dir() / "from_pkcs8_rsa";
    testing::write_file(rsa_file, rsa->text.view(), 0600);
    const std::string expected = run_tool({"ssh-keygen", "-i", "-m", "PKCS8", "-f", rsa_pub.string()});
    EXPECT_EQ(keygen_public_line(rsa_file) + "\n", expected);

    const auto p256_der = pkcs8_der({"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}, "p256");
    for (const auto& refused : {testing::bytes_of(testing::read_text(p256_der)), testing::bytes_of("not DER")}) {
        const auto converted = pkcs8_to_openssh_attachment(refused, "");
        ASSERT_FALSE(converted);
        EXPECT_EQ(converted.error(), not_ed25519_or_rsa_text);
    }
}

}  // namespace
}  // namespace tarnwick::ssh
