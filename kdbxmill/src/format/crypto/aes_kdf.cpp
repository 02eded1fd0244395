/*
 * Derives the transformed key by running AES-256 rounds over the composite under the seed, then
 * hashing both halves with SHA-256.
 */
#include "format/crypto/aes_rounds.hpp"
#include "format/crypto/digest.hpp"
#include "format/crypto/kdf_kinds.hpp"

namespace kdbxmill {

Result<SecretKey32, CryptographyError> AesKdf::transform_key(std::span<const std::uint8_t, 32> composite) const
{
    // The fixed-size first<32>() below needs 32 bytes to be there.
    if (seed_.size() != 32)
        return fail(CryptographyError::InvalidLength);
    SecretKey32 halves(composite);
    aes256_rounds(std::span(seed_).first<32>(), rounds_, halves.span());
    return sha256_slices({halves.span()});
}

}  // namespace kdbxmill
