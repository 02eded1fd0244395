// The bridge's seal against a page played with the crypto library's own primitives, the way the
// page's script uses WebCrypto: ECDH P-256, HKDF-SHA-256 with the answer's salt and the fixed info,
// AES-256-GCM with counter nonces.

#include "shell/bridge_seal.hpp"

#include <botan/aead.h>
#include <botan/ec_group.h>
#include <botan/ecdh.h>
#include <botan/kdf.h>
#include <botan/pubkey.h>
#include <botan/system_rng.h>

#include <gtest/gtest.h>

namespace tarnwick::app {
namespace {

// Plays both ends of the bridge in one process: Page is the page's end with its own key pair,
// BridgeSeal the shell's. handshake joins them in the order the protocol needs: the page's public
// key goes to accept, and the answer goes to derive, without which Page has no key. Calls then run
// from Page::call to BridgeSeal::open and replies from BridgeSeal::seal to Page::reply. Counter
// and command or reply kind are bound into each message, so the tests alter one of them at a time
// and expect a refusal.
std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return {text.begin(), text.end()};
}

class Page {
public:
    Page() : own_(random_, Botan::EC_Group("secp256r1")) {}

    std::vector<std::uint8_t> public_key() const { return own_.public_value(); }

    // Takes the shell's answer to the handshake.
    void derive(std::span<const std::uint8_t> answer)
    {
        // The answer is the shell's public key followed by the salt and is read by fixed offsets
        // below, so a wrong length returns before anything is read and leaves the key empty.
        ASSERT_EQ(answer.size(), bridge_public_key_size + bridge_salt_size);
        // "Raw" hands out the bare shared secret; the key derivation is the separate HKDF step
        // that follows.
        const Botan::PK_Key_Agreement agreement(own_, random_, "Raw");
        const Botan::SymmetricKey shared = agreement.derive_key(0, answer.data(), bridge_public_key_size);
        // The 32 bytes are an AES-256 key. Salt and info enter the derivation, so a difference in
        // either gives the two ends different keys.
        key_ = Botan::KDF::create_or_throw("HKDF(SHA-256)")
                   ->derive_key(32, shared.begin(), shared.size(), answer.data() + bridge_public_key_size,
                                bridge_salt_size, reinterpret_cast<const std::uint8_t*>(bridge_seal_info.data()),
                                bridge_seal_info.size());
    }

    std::vector<std::uint8_t> call(std::uint64_t counter, std::string_view command, std::string_view args) const
    {
        auto mode = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::ENCRYPTION);
        mode->set_key(key_);
        // The command is authenticated but not part of the message; the receiver has to supply the
        // same name for the tag to match.
        mode->set_associated_data(reinterpret_cast<const std::uint8_t*>(command.data()), command.size());
        // One key serves both directions. The first argument, 1 for calls and 2 for replies, keeps
        // call n and reply n from sharing a nonce, which GCM does not tolerate.
        const auto nonce = bridge_nonce(1, counter);
        mode->start(nonce.data(), nonce.size());
        Botan::secure_vector<std::uint8_t> buffer(args.begin(), args.end());
        // Encrypts in place and appends the tag, so the buffer grows by the tag's length.
        mode->finish(buffer);
        std::vector<std::uint8_t> message(bridge_counter_size);
        // Writes the counter with its highest byte first: the shift runs from 56 down to 0 over
        // eight bytes, so 258 becomes six zero bytes, then 1 and 2.
        for (std::size_t i = 0; i < bridge_counter_size; ++i)
            message[i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
        message.insert(message.end(), buffer.begin(), buffer.end());
        return message;
    }

    // The reply's text, or none when it does not open as the answer to `counter` of that kind.
    std::optional<std::string> reply(std::uint64_t counter, std::string_view kind,
                                     std::span<const std::uint8_t> sealed) const
    {
        auto mode = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::DECRYPTION);
        mode->set_key(key_);
        mode->set_associated_data(reinterpret_cast<const std::uint8_t*>(kind.data()), kind.size());
        // A reply carries no counter of its own, so the nonce comes from the call the page
        // believes it answers.
        const auto nonce = bridge_nonce(2, counter);
        mode->start(nonce.data(), nonce.size());
        Botan::secure_vector<std::uint8_t> buffer(sealed.begin(), sealed.end());
        // A tag that does not match is an expected outcome and becomes an empty result; other
        // exceptions pass through and fail the test.
        try {
            mode->finish(buffer);
        } catch (const Botan::Invalid_Authentication_Tag&) {
            return std::nullopt;
        }
        return std::string(buffer.begin(), buffer.end());
    }

private:
    // Has to stay ahead of own_: members are built in the order they are declared, and the private
    // key draws on this generator while it is constructed.
    Botan::System_RNG random_;
    Botan::ECDH_PrivateKey own_;
    Botan::secure_vector<std::uint8_t> key_;
};

// The page sits behind a pointer, so a session can be returned and moved while the page object
// stays in place.
struct Session {
    std::unique_ptr<Page> page_of_it;
    BridgeSeal seal;
    const Page& page() const { return *page_of_it; }
};

Session handshake()
{
    auto page = std::make_unique<Page>();
    auto accepted = BridgeSeal::accept(page->public_key());
    // Throws because the ASSERT macros work just in functions that return void.
    if (!accepted)
        throw std::runtime_error(accepted.error());
    page->derive(accepted->answer);
    return Session{std::move(page), std::move(accepted->seal)};
}

TEST(BridgeSeal, CallsOpenAndRepliesSealOfEverySize)
{
    Session session = handshake();
    // Raised before each use, so the first call carries 1.
    std::uint64_t counter = 0;
    // Around the cipher's blocks and its in-place bulk.
    for (const std::size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 100000}) {
        SCOPED_TRACE(size);
        std::string args(size, 'a');
        // The alphabet repeats every 26 bytes, out of step with the 16-byte cipher block, so
        // neighbouring blocks differ and a swapped or repeated one would show.
        for (std::size_t i = 0; i < size; ++i)
            args[i] = static_cast<char>('a' + i % 26);
        auto opened = session.seal.open("echo", session.page().call(++counter, "echo", args));
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(opened->counter, counter);
        EXPECT_EQ(opened->args.view(), args);
        const std::vector<std::uint8_t> sealed = session.seal.seal(counter, false, opened->args.span());
        // The sealed reply is the text plus the tag, with no counter in front; an empty text still
        // gives a full tag.
        EXPECT_EQ(sealed.size(), size + bridge_tag_size);
        // Shorter texts are left out because a few bytes can occur in the ciphertext by chance,
        // and the empty text is found in any string.
        if (size >= 16) {
            EXPECT_EQ(std::string(sealed.begin(), sealed.end()).find(args.substr(0, 16)), std::string::npos);
        }
        EXPECT_EQ(session.page().reply(counter, bridge_value_data, sealed), args);
        // A reply opens only as what it is, and only as the answer to its own call.
        EXPECT_EQ(session.page().reply(counter, bridge_error_data, sealed), std::nullopt);
        EXPECT_EQ(session.page().reply(counter + 1, bridge_value_data, sealed), std::nullopt);
    }
    const auto error = session.seal.seal(counter, true, bytes_of("it failed"));
    EXPECT_EQ(session.page().reply(counter, bridge_error_data, error), "it failed");
    EXPECT_EQ(session.page().reply(counter, bridge_value_data, error), std::nullopt);
}

TEST(BridgeSeal, RefusesWhatDoesNotOpenAndKeepsItsCounter)
{
    Session session = handshake();
    // Accepting counter 5 sets the mark against which the cases below are judged.
    ASSERT_TRUE(session.seal.open("unlock", session.page().call(5, "unlock", "{\"password\":\"x\"}")));
    // Takes the message by value, so good stays intact for its use after the loop.
    const auto flipped = [](std::vector<std::uint8_t> message, std::size_t at) {
        message[at] ^= 0x01;
        return message;
    };
    const auto good = session.page().call(6, "unlock", "{}");
    // Each case differs from an acceptable call in one respect. The changed counter turns 6 into
    // 7, which is still ahead of 5, so it passes the order check and fails at the tag, because the
    // nonce no longer fits.
    const struct {
        const char* what;
        std::string command;
        std::vector<std::uint8_t> message;
        const char* error;
    } cases[] = {
        {"repeated counter", "unlock", session.page().call(5, "unlock", "{}"), "repeats or precedes"},
        {"older counter", "unlock", session.page().call(4, "unlock", "{}"), "repeats or precedes"},
        {"counter zero", "unlock", session.page().call(0, "unlock", "{}"), "repeats or precedes"},
        {"another command's call", "lock", good, "does not open"},
        {"a changed byte", "unlock", flipped(good, bridge_counter_size), "does not open"},
        {"a changed tag", "unlock", flipped(good, good.size() - 1), "does not open"},
        {"a changed counter", "unlock", flipped(good, bridge_counter_size - 1), "does not open"},
        {"too short", "unlock", std::vector<std::uint8_t>(bridge_counter_size + bridge_tag_size - 1, 0), "too short"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.what);
        auto opened = session.seal.open(refused.command, refused.message);
        // Ends the test if a call opens, since there would be no error to read on the next line.
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().find(refused.error), std::string::npos) << opened.error();
    }
    // None of them moved the counter on: the page's next call still opens, once.
    auto next = session.seal.open("unlock", good);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->args.view(), "{}");
    // The same message a second time is a replay: its counter 6 has just been used.
    EXPECT_FALSE(session.seal.open("unlock", good));
    // Counters may skip ahead.
    EXPECT_TRUE(session.seal.open("unlock", session.page().call(100, "unlock", "{}")));
}

TEST(BridgeSeal, AWipedOrAnotherSessionOpensNothingOfTheFirst)
{
    Session first = handshake();
    Session second = handshake();
    const auto message = first.page().call(1, "show", "{}");
    // Each handshake has key pairs of its own, so the two sessions share no key although counter
    // and command would fit.
    EXPECT_FALSE(second.seal.open("show", message));
    const auto reply = first.seal.seal(1, false, bytes_of("\"secret\""));
    EXPECT_EQ(second.page().reply(1, bridge_value_data, reply), std::nullopt);

    first.seal.wipe();
    EXPECT_TRUE(first.seal.wiped());
    // This message was not opened in the first session before, so without the wipe it would be
    // accepted; the refusal comes from the wipe alone.
    auto opened = first.seal.open("show", message);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "the bridge's seal was renewed");
    // A sealed reply has at least its tag, so an empty result cannot be mistaken for one.
    EXPECT_TRUE(first.seal.seal(1, false, bytes_of("x")).empty());
}

TEST(BridgeSeal, RefusesAHandshakeWithoutAPointOfTheCurve)
{
    std::vector<std::uint8_t> valid = Page().public_key();
    ASSERT_EQ(valid.size(), bridge_public_key_size);
    std::vector<std::uint8_t> off_curve = valid;
    // Changes the lowest bit of y while x stays, so length and prefix remain right and just the
    // curve equation is broken.
    off_curve.back() ^= 0x01;
    // The compressed form is a prefix and the 32 bytes of x, 33 in all. The prefix is 2 for an
    // even y and 3 for an odd one, so this is a genuine point, refused for its form.
    std::vector<std::uint8_t> compressed(valid.begin(), valid.begin() + 33);
    compressed[0] = 0x02 | (valid.back() & 1);
    std::vector<std::uint8_t> longer = valid;
    longer.push_back(0);
    std::vector<std::uint8_t> hybrid = valid;
    // The hybrid form has the same length as the uncompressed one, so the leading byte is what
    // gives it away.
    hybrid[0] = 0x06;
    std::vector<std::uint8_t> zero(bridge_public_key_size, 0);
    // With the right length and prefix, just the check that x = 0, y = 0 is not on the curve can
    // refuse this key.
    zero[0] = 0x04;
    const struct {
        const char* what;
        std::vector<std::uint8_t> key;
    } cases[] = {
        {"empty", {}},
        {"compressed", compressed},
        {"too long", longer},
        {"not uncompressed", hybrid},
        {"off the curve", off_curve},
        {"zeros", zero},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.what);
        auto accepted = BridgeSeal::accept(refused.key);
        ASSERT_FALSE(accepted);
        EXPECT_NE(accepted.error().find("P-256"), std::string::npos) << accepted.error();
    }
    // The unaltered key is accepted, so the refusals above come from the alterations.
    EXPECT_TRUE(BridgeSeal::accept(valid));
}

TEST(BridgeSeal, EachHandshakeAnswersWithAFreshKeyAndSalt)
{
    // Both handshakes get the same page key, so any difference between the answers comes from the
    // shell's end.
    const std::vector<std::uint8_t> key = Page().public_key();
    auto one = BridgeSeal::accept(key);
    auto two = BridgeSeal::accept(key);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->answer.size(), bridge_public_key_size + bridge_salt_size);
    EXPECT_EQ(one->answer[0], 0x04);
    // The public key takes 65 bytes: the prefix and 32 each for x and y. Key and salt are compared
    // separately, so a repeated salt would show even beside a fresh key.
    EXPECT_NE(std::vector(one->answer.begin(), one->answer.begin() + 65),
              std::vector(two->answer.begin(), two->answer.begin() + 65));
    EXPECT_NE(std::vector(one->answer.begin() + 65, one->answer.end()),
              std::vector(two->answer.begin() + 65, two->answer.end()));
}

}  // namespace
}  // namespace tarnwick::app
