// Requests as the extension sends them, through the whole handling: the checks in their order,
// the plain errors and the sealed replies.
#include <gtest/gtest.h>

#include <sodium.h>

#include "browser/envelope.hpp"
#include "browser/request.hpp"
#include "support/browser_client.hpp"
#include "support/browser_host_fixture.hpp"

namespace tarnwick::browser {
namespace {

using testing::BrowserSession;
using testing::BrowserTestClient;
using testing::BrowserVault;
using testing::json;

// Makes an owned string within the same full expression, because the temporary that write_json
// returns is gone once the statement ends.
std::string written(const Json& value) { return std::string(write_json(value).view()); }

class Requests : public ::testing::Test {
protected:
    // Declared before session, because members are built in declaration order and session takes
    // vault.host in its initializer.
    BrowserVault vault;
    BrowserSession session{vault.host};
};

TEST_F(Requests, WithoutAnActionTheReplyIsIncorrectActionWithAnEmptyAction)
{
    // The bodies cover an object without the member, values that are no object, and an action that
    // is a number or an empty text. Comparing the whole reply text also fixes the order of the
    // members and shows that nothing else is added.
    for (const std::string_view body : {"{}", "[]", R"({"action":5})", R"({"action":""})", "\"get-logins\"", "null"})
        EXPECT_EQ(written(session.send(json(body))), R"({"action":"","error":"Incorrect action","errorCode":"12"})")
            << body;
}

TEST_F(Requests, BeforeAKeyExchangeEveryActionIsAnsweredWithError3)
{
    // Neither "x" nor "y" could be opened, yet the answer is error 3 and not error 4, so the check
    // for keys comes before the attempt to decrypt.
    EXPECT_EQ(written(session.send(json(R"({"action":"test-associate","nonce":"x","message":"y"})"))),
              R"({"action":"test-associate","error":"Client public key not received","errorCode":"3"})");
}

TEST_F(Requests, ErrorRepliesEchoTheRequestsRequestId)
{
    // The id comes back as the last member, in the same plain object as the error.
    EXPECT_EQ(written(session.send(json(R"({"action":"generate-password","requestID":"1a2b3c4d"})"))),
              R"({"action":"generate-password","error":"Client public key not received","errorCode":"3",)"
              R"("requestID":"1a2b3c4d"})");
    // Here the action is missing and the id is a number; the reply then carries no requestID at
    // all.
    EXPECT_EQ(written(session.send(json(R"({"requestID":7})"))),
              R"({"action":"","error":"Incorrect action","errorCode":"12"})");
}

TEST_F(Requests, AKeyExchangeGivesTheApplicationsKeyAndTheNoncePlusOne)
{
    const std::string nonce = BrowserTestClient::new_nonce();
    // Sends the exchange by hand instead of through exchange_keys(), so that the reply itself can
    // be looked at.
    const Json reply = session.send(session.client.key_exchange_request(nonce));
    EXPECT_EQ(text_member(reply, "action"), "change-public-keys");
    EXPECT_EQ(text_member(reply, "success"), "true");
    EXPECT_EQ(text_member(reply, "version"), "2.7.12");
    EXPECT_EQ(text_member(reply, "nonce"), BrowserTestClient::incremented(nonce));
    // The fifth member, beside the four read above, is the application's publicKey.
    EXPECT_EQ(reply.size(), 5u);
    // The client takes the keys last, checking the reply against the nonce that it sent.
    EXPECT_TRUE(session.client.accept_keys(reply, nonce));
}

// A failed exchange must leave the connection as it was. Each case spoils one member of an
// otherwise good request, and the last call shows that the keys of the first exchange still work.
TEST_F(Requests, ABadKeyExchangeIsError3AndKeepsTheEarlierKeys)
{
    session.exchange_keys();
    const std::string nonce = BrowserTestClient::new_nonce();
    const std::string key = session.client.public_key();
    // Gives the base64 text of n bytes. A public key has 32 bytes and a nonce 24, so 31, 33 and 23
    // each miss the right length by one while still being readable base64.
    const auto bytes = [](std::size_t n) { return encode_base64(std::vector<std::uint8_t>(n, 7)); };
    const struct {
        std::string public_key;
        std::string nonce;
    } bad[] = {{bytes(31), nonce}, {bytes(33), nonce}, {key, bytes(23)}, {"", nonce}, {key + "=", nonce}};
    for (const auto& c : bad) {
        Json request = session.client.key_exchange_request(nonce);
        // The members are replaced after the request is built, so the action stays valid and the
        // error can only come from the key or the nonce.
        request["publicKey"] = json_text(c.public_key);
        request["nonce"] = json_text(c.nonce);
        EXPECT_EQ(written(session.send(request)),
                  R"({"action":"change-public-keys","error":"Client public key not received","errorCode":"3"})");
    }
    // The reply opens only if both sides still hold the earlier keys; a bad exchange that had
    // cleared or replaced them would leave inner empty.
    EXPECT_TRUE(session.call("get-databasehash").inner);
}

TEST_F(Requests, ALockedDatabaseAnswersError1AndShowsTheWindowOnlyForTheTextTrue)
{
    session.exchange_keys();
    // Taking the vault out of the host stands for a locked database; the keys exchanged before
    // stay with the session.
    vault.host.vault.reset();
    const BrowserSession::Reply with_text = session.call("get-logins", json("{}"), json(R"({"triggerUnlock":"true"})"));
    EXPECT_EQ(written(with_text.outer), R"({"action":"get-logins","error":"Database not opened","errorCode":"1"})");
    EXPECT_EQ(vault.host.unlock_requests, 1);
    // A JSON true is not the text "true", and the next call leaves the member out. The counter
    // therefore stays at 1 from the first call.
    session.call("get-logins", json("{}"), json(R"({"triggerUnlock":true})"));
    session.call("get-logins", json("{}"));
    EXPECT_EQ(vault.host.unlock_requests, 1);
}

// Four ways to fail share one error: a changed box, a box sealed under another session's keys, a
// missing nonce and a message that is no base64. None of them ends the session, as the last call
// shows.
TEST_F(Requests, MessagesThatDoNotOpenAreError4AndTheConnectionStaysUsable)
{
    session.exchange_keys();
    const std::string nonce = BrowserTestClient::new_nonce();
    Json changed = session.client.request("get-databasehash", json("{}"), nonce);
    std::vector<std::uint8_t> box = *decode_base64(text_member(changed, "message"));
    // One flipped bit is enough, since crypto_box authenticates the whole ciphertext and refuses
    // to open it when the tag no longer matches.
    box.back() ^= 1;
    changed["message"] = json_text(encode_base64(box));
    // A second session on the same host has its own key pair, so what its client seals cannot be
    // opened with the keys of the first.
    BrowserSession other(vault.host);
    other.exchange_keys();
    const Json sealed_for_other = other.client.request("get-databasehash", json("{}"), nonce);
    Json no_nonce = session.client.request("get-databasehash", json("{}"), nonce);
    no_nonce.erase("nonce");
    Json not_base64 = session.client.request("get-databasehash", json("{}"), nonce);
    not_base64["message"] = json_text("%%%%");
    for (const Json& request : {changed, sealed_for_other, no_nonce, not_base64})
        EXPECT_EQ(written(session.send(request)),
                  R"({"action":"get-databasehash","error":"Cannot decrypt message","errorCode":"4"})");
    EXPECT_TRUE(session.call("get-databasehash").inner);
}

TEST_F(Requests, APlaintextThatIsNotJsonIsError4)
{
    // Sealed by hand around a text that is no JSON, with a key pair of the test's own.
    ASSERT_GE(sodium_init(), 0);
    std::array<std::uint8_t, 32> public_key{}, secret_key{};
    crypto_box_keypair(public_key.data(), secret_key.data());
    const std::string nonce = BrowserTestClient::new_nonce();
    // The texts can be joined without escaping, because base64 holds neither quotes nor
    // backslashes.
    const Json exchange = session.send(json(R"({"action":"change-public-keys","publicKey":")" +
                                            encode_base64(public_key) + R"(","nonce":")" + nonce + R"("})"));
    const std::vector<std::uint8_t> server = *decode_base64(text_member(exchange, "publicKey"));
    const std::string_view text = "hello";
    // The box is longer than the text by the authentication tag: 5 bytes of "hello" and 16 of tag
    // make 21.
    std::vector<std::uint8_t> box(text.size() + crypto_box_MACBYTES);
    const std::vector<std::uint8_t> n = *decode_base64(nonce);
    // The sealing has to succeed, as otherwise the error below would come from the decryption and
    // not from reading the plaintext as JSON.
    ASSERT_EQ(crypto_box_easy(box.data(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), n.data(),
                              server.data(), secret_key.data()),
              0);
    EXPECT_EQ(written(session.send(json(R"({"action":"get-databasehash","message":")" + encode_base64(box) +
                                        R"(","nonce":")" + nonce + R"("})"))),
              R"({"action":"get-databasehash","error":"Cannot decrypt message","errorCode":"4"})");
}

TEST_F(Requests, TheDatabaseHashComesSealedToAnyClientWithTheKeys)
{
    session.exchange_keys();
    // No associate() comes before this call, so the exchanged keys alone are enough. The action
    // inside the body differs from the one asked for and has no effect on the answer.
    const BrowserSession::Reply reply = session.call("get-databasehash", json(R"({"action":"ignored"})"),
                                                     json(R"({"extra":"outer","requestID":"r"})"));
    ASSERT_TRUE(reply.inner);
    // The requestID sent along is not repeated here, unlike in the plain error replies.
    EXPECT_EQ(reply.outer.size(), 3u);  // action, message, nonce
    EXPECT_EQ(text_member(reply.outer, "action"), "get-databasehash");
    EXPECT_EQ(text_member(*reply.inner, "hash"), database_hash(vault.database()));
    EXPECT_EQ(text_member(*reply.inner, "version"), "2.7.12");
    EXPECT_EQ(reply.inner->size(), 4u);  // hash, nonce, success, version
}

TEST_F(Requests, TwoRequestsUnderTheSameNonceBothSucceed)
{
    session.exchange_keys();
    const std::string nonce = BrowserTestClient::new_nonce();
    // The request is built once and sent twice, so both messages are equal byte for byte. Both are
    // answered, which means a nonce that was already used is not refused.
    const Json request = session.client.request("get-databasehash", json("{}"), nonce);
    EXPECT_TRUE(session.client.open(session.send(request), nonce));
    EXPECT_TRUE(session.client.open(session.send(request), nonce));
}

TEST_F(Requests, ActionsAreMatchedExactly)
{
    session.exchange_keys();
    // Upper case, a trailing space and a trailing hyphen are not trimmed or folded into a known
    // action; each gives the error for an unknown one.
    for (const std::string_view action : {"GET-LOGINS", "get-logins ", "passkeys-register-", "request-autotype"})
        EXPECT_EQ(text_member(session.call(action).outer, "errorCode"), "12") << action;
}

TEST_F(Requests, LockingNeedsAnAssociationForThisDatabase)
{
    session.exchange_keys();
    EXPECT_EQ(text_member(session.call("lock-database").outer, "errorCode"), "8");
    EXPECT_EQ(vault.host.locks, 0);
    // Queues the name with which the host answers the next pairing; associate() below uses it up.
    vault.host.pairing_answers.push_back("laptop");
    ASSERT_TRUE(session.associate().inner);
    const BrowserSession::Reply locked = session.call("lock-database");
    ASSERT_TRUE(locked.inner);
    EXPECT_EQ(locked.inner->size(), 3u);  // nonce, success, version
    EXPECT_EQ(vault.host.locks, 1);
    // Locking closes the database but not the session, so the next request gets error 1 and not
    // error 3.
    EXPECT_EQ(text_member(session.call("get-databasehash").outer, "errorCode"), "1");
}

TEST(DatabaseHash, IsTheDigestOfTheRootGroupsUuidAlone)
{
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    // The id is given in mixed case while the text hashed below is all lower case. The digest is
    // taken over the 32 hex characters without hyphens, not over the 16 raw bytes.
    const kdbxmill::Uuid fixed = *kdbxmill::Uuid::parse("0123456789abcdef0123456789ABCDEF");
    kdbxmill::Database same(kdbxmill::DatabaseConfig{}, kdbxmill::GroupId{fixed}, kdbxmill::system_clock());
    ASSERT_GE(sodium_init(), 0);
    const std::string_view text = "0123456789abcdef0123456789abcdef";
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // sodium_bin2hex also writes a terminating zero, so the buffer needs 32 * 2 + 1 = 65
    // characters; pop_back() then leaves the 64 digits.
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    EXPECT_EQ(database_hash(same), hex);
    // A new root name, a new database name and an added entry all leave the hash alone. Only
    // another root id, as in db, gives another hash.
    same.root_group_mut()->name = "renamed";
    same.meta.database_name = "other";
    kdbxmill::GroupMut(same, same.root).add_entry();
    EXPECT_EQ(database_hash(same), hex);
    EXPECT_NE(database_hash(db), hex);
}

}  // namespace
}  // namespace tarnwick::browser
