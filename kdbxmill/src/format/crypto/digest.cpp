#include "format/crypto/digest.hpp"

#include <botan/hmac.h>
#include <botan/sha2_32.h>
#include <botan/sha2_64.h>

#include "format/crypto/botan_guard.hpp"

namespace kdbxmill {

namespace {

template <class Digest, class Hash>
Digest digest_of(Hash& hash, ByteSlices slices)
{
    Digest out;
    botan_must([&] {
        for (const auto slice : slices)
            hash.update(slice.data(), slice.size());
        hash.final(out.span().data());
    });
    return out;
}

}  // namespace

SecretKey64& SecretKey64::operator=(const SecretKey64& other)
{
    bytes_ = other.bytes_;
    return *this;
}

SecretKey32 sha256_slices(ByteSlices slices)
{
    Botan::SHA_256 hash;
    return digest_of<SecretKey32>(hash, slices);
}

SecretKey64 sha512_slices(ByteSlices slices)
{
    Botan::SHA_512 hash;
    return digest_of<SecretKey64>(hash, slices);
}

std::array<std::uint8_t, 32> hmac_sha256_slices(std::span<const std::uint8_t, 64> key, ByteSlices slices)
{
    std::array<std::uint8_t, 32> tag{};
    botan_must([&] {
        Botan::HMAC mac(new Botan::SHA_256);
        mac.set_key(key.data(), key.size());
        for (const auto slice : slices)
            mac.update(slice.data(), slice.size());
        mac.final(tag.data());
    });
    return tag;
}

bool hmac_sha256_verify(ByteSlices slices, std::span<const std::uint8_t, 64> key,
                        std::span<const std::uint8_t> expected)
{
    const auto tag = hmac_sha256_slices(key, slices);
    if (expected.size() != tag.size())
        return false;
    // Accumulate every difference so the time taken does not depend on where the tags differ.
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < tag.size(); ++i)
        difference = difference | (tag[i] ^ expected[i]);
    return difference == 0;
}

}  // namespace kdbxmill
