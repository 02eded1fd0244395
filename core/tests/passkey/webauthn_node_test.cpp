// Our passkeys before a real relying party: @simplewebauthn/server (npm, under Node) verifies
// every registration response for each of the three algorithms, and every assertion with the
// public key it stored from that registration; a flipped byte fails either.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "passkey/assertion.hpp"
#include "passkey/client_data.hpp"
#include "passkey/new_passkey.hpp"
#include "passkey/responses.hpp"
#include "passkey_test_keys.hpp"
#include "support/npm_package.hpp"
#include "support/process.hpp"
#include "vault/open/secret_digest.hpp"

namespace tarnwick::passkey {
namespace {

using testing::bytes;
using nlohmann::json;

constexpr std::string_view oracle_version = "14.0.3";
constexpr std::string_view origin = "https://login.example.com";
constexpr std::string_view relying_party = "example.com";

// Reads an array of cases from standard input and answers an array of results: a registration
// is verified and its credential kept; an assertion names the registration whose stored public
// key verifies it.
constexpr std::string_view node_script = R"js(
const swa = require(process.argv[1]);
(async () => {
  const cases = JSON.parse(require('fs').readFileSync(0, 'utf8'));
  const stored = [];
  const out = [];
  for (const c of cases) {
    try {
      if (c.kind === 'registration') {
        const r = await swa.verifyRegistrationResponse({response: c.response, expectedChallenge: c.challenge,
          expectedOrigin: c.origin, expectedRPID: c.rpId, requireUserVerification: true});
        stored.push(r.verified ? r.registrationInfo.credential : null);
        out.push({verified: r.verified, fmt: r.registrationInfo && r.registrationInfo.fmt,
                  backedUp: r.registrationInfo && r.registrationInfo.credentialBackedUp,
                  deviceType: r.registrationInfo && r.registrationInfo.credentialDeviceType});
      } else {
        const r = await swa.verifyAuthenticationResponse({response: c.response, expectedChallenge: c.challenge,
          expectedOrigin: c.origin, expectedRPID: c.rpId, credential: stored[c.registration],
          requireUserVerification: true});
        out.push({verified: r.verified, counter: r.authenticationInfo.newCounter});
      }
    } catch (e) {
      if (c.kind === 'registration') stored.push(null);
      out.push({verified: false, error: String(e.message)});
    }
  }
  process.stdout.write(JSON.stringify(out));
})();
)js";

// The page side adds rawId, the same text as id, when it hands the credential on.
json with_raw_id(json response)
{
    response["rawId"] = response["id"];
    return response;
}

std::vector<std::uint8_t> flipped(std::span<const std::uint8_t> data, std::size_t at)
{
    std::vector<std::uint8_t> copy(data.begin(), data.end());
    copy.at(at) ^= 0x01;
    return copy;
}

std::string flipped(std::string_view text, std::size_t at)
{
    std::string copy(text);
    copy.at(at) ^= 0x01;
    return copy;
}

struct Suite {
    json cases = json::array();
    std::vector<bool> expected;
    std::vector<std::string> what;

    void add(json c, bool verified, std::string description)
    {
        cases.push_back(std::move(c));
        expected.push_back(verified);
        what.push_back(std::move(description));
    }
};

json registration_case(const json& response, std::string_view challenge)
{
    return {{"kind", "registration"}, {"response", with_raw_id(response)}, {"challenge", challenge},
            {"origin", origin}, {"rpId", relying_party}};
}

json assertion_case(const json& response, std::string_view challenge, std::size_t registration)
{
    return {{"kind", "authentication"}, {"response", with_raw_id(response)}, {"challenge", challenge},
            {"origin", origin}, {"rpId", relying_party}, {"registration", registration}};
}

// One registration of the algorithm, tampered copies of it, and signed assertions of it.
void add_algorithm(Suite& suite, std::int64_t algorithm, std::size_t& registrations)
{
    kdbxmill::OsRandom random;
    const std::string name = std::to_string(algorithm);
    const std::string challenge = "cmVnaXN0ZXItY2hhbGxlbmdlLQ" + name;
    const std::int64_t algorithms[] = {algorithm};
    const auto made = new_passkey_key(relying_party, "alice", bytes("user-handle"), algorithms, random);
    ASSERT_TRUE(made);
    const std::string client_data = client_data_json(webauthn_create, challenge, origin);
    const RegistrationParts parts{made->passkey.credential_id.span(), made->attestation_object,
                                  made->authenticator_data, made->public_key, made->algorithm};
    const std::size_t registration = registrations++;
    suite.add(registration_case(registration_response("platform", true, client_data, parts), challenge), true,
              "registration " + name);

    // A byte of the relying party's hash inside the attestation object (which begins after the
    // map's 28 bytes and the data's two- or three-byte head), and one of the challenge.
    const auto bad_object = flipped(made->attestation_object, 40);
    RegistrationParts tampered = parts;
    tampered.attestation_object = bad_object;
    suite.add(registration_case(registration_response("platform", true, client_data, tampered), challenge), false,
              "registration " + name + ", relying party hash flipped");
    ++registrations;
    const std::string bad_client_data = flipped(client_data, client_data.find(challenge) + 3);
    suite.add(registration_case(registration_response("platform", true, bad_client_data, parts), challenge), false,
              "registration " + name + ", challenge flipped");
    ++registrations;

    for (int k = 0; k < 3; ++k) {
        const std::string sign_challenge = "c2lnbi1pbi1jaGFsbGVuZ2UtLQ" + name + std::to_string(k);
        const std::string get_data = client_data_json(webauthn_get, sign_challenge, origin);
        const auto hash = vault::secret_sha256(bytes(get_data));
        const auto signed_assertion = sign_assertion(made->passkey, hash.span());
        ASSERT_TRUE(signed_assertion) << signed_assertion.error();
        const auto assertion = [&](const AuthenticatorData& data, std::vector<std::uint8_t> signature) {
            return assertion_response(get_data, AssertionData{made->passkey.user_handle.clone(),
                                                              made->passkey.credential_id.clone(), data,
                                                              std::move(signature)});
        };
        suite.add(assertion_case(assertion(signed_assertion->authenticator_data, signed_assertion->signature),
                                 sign_challenge, registration),
                  true, "assertion " + name);
        const auto& signature = signed_assertion->signature;
        suite.add(assertion_case(assertion(signed_assertion->authenticator_data, flipped(signature, signature.size() / 2)),
                                 sign_challenge, registration),
                  false, "assertion " + name + ", signature flipped");
        AuthenticatorData bad_data = signed_assertion->authenticator_data;
        bad_data[5] ^= 0x01;
        suite.add(assertion_case(assertion(bad_data, signature), sign_challenge, registration), false,
                  "assertion " + name + ", relying party hash flipped");
        suite.add(assertion_case(assertion_response(flipped(get_data, get_data.find(sign_challenge) + 2),
                                                    AssertionData{made->passkey.user_handle.clone(),
                                                                  made->passkey.credential_id.clone(),
                                                                  signed_assertion->authenticator_data, signature}),
                                 sign_challenge, registration),
                  false, "assertion " + name + ", challenge flipped");
    }
}

TEST(PasskeyAgainstSimpleWebAuthn, RegistrationsAndAssertionsOfTheThreeAlgorithmsVerify)
{
    Suite suite;
    std::size_t registrations = 0;
    for (const std::int64_t algorithm : {cose_es256, cose_eddsa, cose_rs256})
        add_algorithm(suite, algorithm, registrations);
    const auto module = tarnwick::testing::npm_package("@simplewebauthn/server", oracle_version);
    const auto result =
        kdbxmill::testing::run_process({"node", "-e", std::string(node_script), module.string()}, suite.cases.dump());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const json answers = json::parse(result.out);
    ASSERT_EQ(answers.size(), suite.expected.size());
    for (std::size_t k = 0; k < answers.size(); ++k) {
        EXPECT_EQ(answers[k]["verified"].get<bool>(), suite.expected[k]) << suite.what[k] << ": " << answers[k].dump();
        if (suite.expected[k] && suite.cases[k]["kind"] == "registration") {
            EXPECT_EQ(answers[k]["fmt"], "none");
            EXPECT_EQ(answers[k]["backedUp"], true);
            EXPECT_EQ(answers[k]["deviceType"], "multiDevice");
        }
        if (suite.expected[k] && suite.cases[k]["kind"] == "authentication") {
            EXPECT_EQ(answers[k]["counter"], 0);
        }
    }
}

}  // namespace
}  // namespace tarnwick::passkey
