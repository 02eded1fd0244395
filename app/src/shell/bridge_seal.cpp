/*
 * Agrees on a key with the page and then encrypts both directions of the bridge with AES-256-GCM.
 * Accepting the page's public key yields a seal and an answer, from which the page can derive the
 * same key. Each call brings its own counter, which must rise from call to call, and the reply is
 * sealed under a counter given by the caller. Wiping ends the seal for good: opening then fails
 * and sealing returns nothing.
 */
#include "shell/bridge_seal.hpp"

#include <botan/aead.h>
#include <botan/ec_group.h>
#include <botan/ecdh.h>
#include <botan/kdf.h>
#include <botan/pubkey.h>
#include <botan/system_rng.h>

#include <algorithm>

namespace tarnwick::app {

namespace {

// Calls and replies share one key and may share a counter; the direction in the nonce keeps the
// two from meeting.
constexpr std::uint32_t call_direction = 1;
constexpr std::uint32_t reply_direction = 2;

// Big-endian: zeros followed by 01 02 read as 258. The span must hold at least bridge_counter_size
// bytes, which open checks beforehand.
std::uint64_t read_counter(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bridge_counter_size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Four bytes of direction, then eight of counter, both big-endian. Direction 1 with counter 258
// gives 00 00 00 01 00 00 00 00 00 00 01 02.
std::array<std::uint8_t, 12> bridge_nonce(std::uint32_t direction, std::uint64_t counter)
{
    std::array<std::uint8_t, 12> nonce{};
    for (int i = 0; i < 4; ++i)
        nonce[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(direction >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i)
        nonce[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    return nonce;
}

// The cipher objects hold the key's schedule in the library's wiping memory; clear() wipes it.
struct BridgeSeal::Keys {
    kdbxmill::SecretKey32 key;
    std::unique_ptr<Botan::AEAD_Mode> opener = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::DECRYPTION);
    std::unique_ptr<Botan::AEAD_Mode> sealer = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::ENCRYPTION);
};

BridgeSeal::BridgeSeal(std::unique_ptr<Keys> keys) : keys_(std::move(keys)) {}
BridgeSeal::BridgeSeal(BridgeSeal&&) noexcept = default;
BridgeSeal& BridgeSeal::operator=(BridgeSeal&&) noexcept = default;

BridgeSeal::~BridgeSeal()
{
    // A seal that was moved from holds no keys, and wipe returns at once for it.
    wipe();
}

kdbxmill::Result<BridgeSeal::Accepted, std::string> BridgeSeal::accept(std::span<const std::uint8_t> page_public_key)
{
    // The leading 04 marks the uncompressed form, which carries both coordinates.
    if (page_public_key.size() != bridge_public_key_size || page_public_key[0] != 0x04)
        return kdbxmill::fail(std::string("the page's key is not an uncompressed P-256 point"));
    Botan::System_RNG random;
    const Botan::EC_Group group("secp256r1");
    try {
        // Decoding checks that the point is on the curve.
        const Botan::PointGFp point = group.OS2ECP(page_public_key.data(), page_public_key.size());
        if (point.is_zero() || !point.on_the_curve())
            return kdbxmill::fail(std::string("the page's key is not a point of P-256"));
    } catch (const std::exception&) {
        return kdbxmill::fail(std::string("the page's key is not a point of P-256"));
    }
    // A new key pair for each accept, so a renewed seal does not share its key with an earlier
    // one.
    const Botan::ECDH_PrivateKey own(random, group);
    const Botan::PK_Key_Agreement agreement(own, random, "Raw");
    const Botan::SymmetricKey shared = agreement.derive_key(0, page_public_key.data(), page_public_key.size());
    std::vector<std::uint8_t> answer = own.public_value();
    const std::size_t public_size = answer.size();
    // The answer is our public point followed by a random salt; the page needs both to repeat the
    // derivation.
    answer.resize(public_size + bridge_salt_size);
    random.randomize(answer.data() + public_size, bridge_salt_size);

    auto keys = std::make_unique<Keys>();
    const auto kdf = Botan::KDF::create_or_throw("HKDF(SHA-256)");
    // The raw shared secret is not used as the key itself: HKDF mixes it with the salt and the
    // fixed info text.
    kdf->kdf(keys->key.data(), keys->key.size, shared.begin(), shared.size(), answer.data() + public_size,
             bridge_salt_size, reinterpret_cast<const std::uint8_t*>(bridge_seal_info.data()), bridge_seal_info.size());
    keys->opener->set_key(keys->key.data(), keys->key.size);
    keys->sealer->set_key(keys->key.data(), keys->key.size);
    return Accepted{BridgeSeal(std::move(keys)), std::move(answer)};
}

kdbxmill::Result<OpenedCall, std::string> BridgeSeal::open(std::string_view command,
                                                           std::span<const std::uint8_t> sealed)
{
    if (!keys_)
        return kdbxmill::fail(std::string("the bridge's seal was renewed"));
    // A body of no bytes is allowed, but the counter and the tag must be there.
    if (sealed.size() < bridge_counter_size + bridge_tag_size)
        return kdbxmill::fail(std::string("the sealed call is too short"));
    const std::uint64_t counter = read_counter(sealed);
    // Gaps are accepted, going back is not: after 5, a call numbered 9 opens, and then 6 to 8 are
    // refused.
    if (counter <= last_counter_)
        return kdbxmill::fail(std::string("the sealed call repeats or precedes an earlier one"));
    const auto body = sealed.subspan(bridge_counter_size, sealed.size() - bridge_counter_size - bridge_tag_size);
    const auto tag = sealed.subspan(sealed.size() - bridge_tag_size);

    Botan::AEAD_Mode& opener = *keys_->opener;
    const auto nonce = bridge_nonce(call_direction, counter);
    // The command's name is authenticated though not encrypted, so arguments sealed for one
    // command do not open under another.
    opener.set_associated_data(bytes_of(command).data(), command.size());
    opener.start(nonce.data(), nonce.size());
    // The bulk is opened in place in the secret buffer; the last part and the tag go through the
    // library's wiping memory.
    kdbxmill::SecretBytes args(body);
    // The library takes whole blocks of its granularity before the end: with one of 32, a body of
    // 100 bytes splits into 96 and 4.
    const std::size_t bulk = body.size() - body.size() % opener.update_granularity();
    if (bulk > 0)
        opener.process(args.data(), bulk);
    Botan::secure_vector<std::uint8_t> rest(body.begin() + static_cast<std::ptrdiff_t>(bulk), body.end());
    rest.insert(rest.end(), tag.begin(), tag.end());
    try {
        // The tag covers the bulk as well, so the text already decrypted in args is not handed out
        // until this passes.
        opener.finish(rest);
    } catch (const Botan::Invalid_Authentication_Tag&) {
        return kdbxmill::fail(std::string("the sealed call does not open"));
    }
    std::copy(rest.begin(), rest.end(), args.data() + bulk);
    // Moved on only after the tag has matched; a call that does not open leaves the counter where
    // it was.
    last_counter_ = counter;
    return OpenedCall{counter, std::move(args)};
}

// The caller passes the counter of the call it answers and must seal only one reply for it: a
// second would repeat a nonce under the same key, which GCM does not tolerate.
std::vector<std::uint8_t> BridgeSeal::seal(std::uint64_t counter, bool error, std::span<const std::uint8_t> plain)
{
    // An empty result can only mean wiped keys, since even an empty text seals to a tag.
    if (!keys_)
        return {};
    Botan::AEAD_Mode& sealer = *keys_->sealer;
    const auto nonce = bridge_nonce(reply_direction, counter);
    // The kind of reply is bound into the tag, so an error cannot be opened as a value.
    const std::string_view data = error ? bridge_error_data : bridge_value_data;
    sealer.set_associated_data(bytes_of(data).data(), data.size());
    sealer.start(nonce.data(), nonce.size());
    // Sealed in place: the output buffer holds each part of the text only until it is encrypted.
    const std::size_t bulk = plain.size() - plain.size() % sealer.update_granularity();
    std::vector<std::uint8_t> out;
    out.reserve(plain.size() + bridge_tag_size);
    out.resize(bulk);
    std::copy(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(bulk), out.begin());
    if (bulk > 0)
        sealer.process(out.data(), bulk);
    Botan::secure_vector<std::uint8_t> rest(plain.begin() + static_cast<std::ptrdiff_t>(bulk), plain.end());
    // Encrypts the tail and appends the tag to it.
    sealer.finish(rest);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

void BridgeSeal::wipe()
{
    if (!keys_)
        return;
    // The ciphers hold key schedules of their own, so they are cleared as well as the key.
    keys_->opener->clear();
    keys_->sealer->clear();
    keys_.reset();  // the key wipes itself
}

bool BridgeSeal::wiped() const
{
    return !keys_;
}

}  // namespace tarnwick::app
