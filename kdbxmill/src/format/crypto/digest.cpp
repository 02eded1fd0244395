/*
 * Hashes or authenticates a list of byte slices by feeding them one after another into a Botan
 * object. The two SHA functions share a template that is told the algorithm's name and the result
 * type. The one-shot HMAC is built on HmacSha256, which is keyed on construction, fed by update
 * and closed by tag, and verification recomputes the tag through that one-shot form.
 */
#include "format/crypto/digest.hpp"

#include <botan/hash.h>
#include <botan/mac.h>

#include "format/crypto/botan_guard.hpp"

namespace kdbxmill {

namespace {

// The hash asked for by name; Botan keeps its state in wiping storage.
template <class Digest>
Digest digest_of(const char* name, ByteSlices slices)
{
    Digest out;
    botan_must([&] {
        const auto hash = Botan::HashFunction::create_or_throw(name);
        for (const auto slice : slices)
            hash->update(slice.data(), slice.size());
        // Writes the whole digest, so the holder must match the algorithm named: 32 bytes for
        // SHA-256, 64 for SHA-512.
        hash->final(out.span().data());
    });
    return out;
}

}  // namespace

SecretKey32 sha256_slices(ByteSlices slices)
{
    return digest_of<SecretKey32>("SHA-256", slices);
}

SecretKey64 sha512_slices(ByteSlices slices)
{
    return digest_of<SecretKey64>("SHA-512", slices);
}

std::array<std::uint8_t, 32> hmac_sha256_slices(std::span<const std::uint8_t, 64> key, ByteSlices slices)
{
    HmacSha256 mac(key);
    for (const auto slice : slices)
        mac.update(slice);
    return mac.tag();
}

HmacSha256::HmacSha256(std::span<const std::uint8_t, 64> key)
{
    botan_must([&] {
        mac_ = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
        mac_->set_key(key.data(), key.size());
    });
}

HmacSha256::~HmacSha256() = default;

void HmacSha256::update(std::span<const std::uint8_t> piece)
{
    botan_must([&] { mac_->update(piece.data(), piece.size()); });
}

std::array<std::uint8_t, 32> HmacSha256::tag()
{
    std::array<std::uint8_t, 32> tag{};
    botan_must([&] { mac_->final(tag.data()); });
    return tag;
}

bool hmac_sha256_verify(ByteSlices slices, std::span<const std::uint8_t, 64> key,
                        std::span<const std::uint8_t> expected)
{
    const auto tag = hmac_sha256_slices(key, slices);
    // Also keeps expected[i] within its span in the loop below.
    if (expected.size() != tag.size())
        return false;
    // Accumulate every difference so the time taken does not depend on where the tags differ.
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < tag.size(); ++i)
        difference = difference | (tag[i] ^ expected[i]);
    // Zero only if no byte pair differed, since OR never clears a bit once set.
    return difference == 0;
}

}  // namespace kdbxmill
