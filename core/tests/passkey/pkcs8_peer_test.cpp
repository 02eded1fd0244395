// OpenSSL's command line as a second reader of our key texts: each PEM we write passes
// `openssl pkey -check`, its public key as OpenSSL derives it is the SubjectPublicKeyInfo we
// send with a registration, and OpenSSL verifies our signatures under it.

#include <gtest/gtest.h>

#include <filesystem>

#include "passkey/new_passkey.hpp"
#include "passkey/pkcs8.hpp"
#include "passkey/sign.hpp"
#include "passkey_test_keys.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::passkey {
namespace {

using kdbxmill::testing::run_process;
using testing::bytes;

TEST(PasskeyPkcs8AgainstOpenssl, OurPemIsAValidKeyWithOurPublicKeyAndSignatures)
{
    tarnwick::testing::TempDir dir;
    kdbxmill::OsRandom random;
    for (const std::int64_t algorithm : {cose_es256, cose_eddsa, cose_rs256}) {
        const std::string name = std::to_string(-algorithm);
        const std::int64_t algorithms[] = {algorithm};
        const auto made = new_passkey_key("example.com", "alice", bytes("u"), algorithms, random);
        ASSERT_TRUE(made);
        const auto key_path = dir.path() / ("key" + name + ".pem");
        tarnwick::testing::write_file(key_path, made->passkey.private_key_pem.view(), 0600);

        const auto check = run_process({"openssl", "pkey", "-in", key_path.string(), "-check", "-noout"});
        EXPECT_EQ(check.exit_code, 0) << name << ": " << check.err;
        EXPECT_NE(check.out.find("Key is valid"), std::string::npos) << name << ": " << check.out;

        const auto public_der = dir.path() / ("public" + name + ".der");
        const auto pubout = run_process({"openssl", "pkey", "-in", key_path.string(), "-pubout", "-outform", "DER",
                                         "-out", public_der.string()});
        ASSERT_EQ(pubout.exit_code, 0) << pubout.err;
        const std::string theirs = tarnwick::testing::read_text(public_der);
        EXPECT_EQ(theirs, std::string(made->public_key.begin(), made->public_key.end())) << name;

        // OpenSSL's own PKCS#8 text of the key reads as the same key here.
        const auto rewritten = run_process({"openssl", "pkey", "-in", key_path.string()});
        ASSERT_EQ(rewritten.exit_code, 0) << rewritten.err;
        const auto ours = parse_passkey_key(made->passkey.private_key_pem.view());
        const auto again = parse_passkey_key(rewritten.out);
        ASSERT_TRUE(ours && again) << rewritten.out;
        EXPECT_EQ(passkey_key_pem(*again), passkey_key_pem(*ours)) << name;

        const std::string message = "authenticator data and client data hash";
        const auto message_path = dir.path() / "message";
        tarnwick::testing::write_file(message_path, message);
        const auto signature = passkey_sign(*ours, bytes(message));
        ASSERT_TRUE(signature);
        const auto signature_path = dir.path() / ("signature" + name);
        tarnwick::testing::write_file(signature_path, std::string(signature->begin(), signature->end()));
        std::vector<std::string> verify = {"openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER",
                                           "-inkey", public_der.string(), "-sigfile", signature_path.string(),
                                           "-in", message_path.string(), "-rawin"};
        if (algorithm != cose_eddsa) {
            verify.push_back("-digest");
            verify.push_back("sha256");
        }
        const auto verified = run_process(verify);
        EXPECT_EQ(verified.exit_code, 0) << name << ": " << verified.out << verified.err;
        EXPECT_NE(verified.out.find("Signature Verified Successfully"), std::string::npos) << name << ": " << verified.out;
    }
}

}  // namespace
}  // namespace tarnwick::passkey
