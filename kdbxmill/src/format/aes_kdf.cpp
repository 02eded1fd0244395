// AES-KDF: each round encrypts both halves in one call, so the two blocks go through the
// processor's AES unit side by side.

#include <array>

#include <botan/aes.h>

#include "format/botan_guard.hpp"
#include "format/digest.hpp"
#include "format/kdf.hpp"

namespace kdbxmill {

Result<SecretKey32, CryptographyError> AesKdf::transform_key(std::span<const std::uint8_t, 32> composite) const
{
    if (seed_.size() != 32)
        return fail(CryptographyError::InvalidLength);
    SecretKey32 halves(composite);
    // Botan keeps the expanded key in wiping storage and clears it when the object goes.
    Botan::AES_256 aes;
    TRY(botan_guard([&] { aes.set_key(seed_.data(), seed_.size()); }));
    std::uint8_t* blocks = halves.span().data();
    botan_must([&] {
        for (std::uint64_t round = 0; round < rounds_; ++round)
            aes.encrypt_n(blocks, blocks, 2);
    });
    return sha256_slices({halves.span()});
}

}  // namespace kdbxmill
