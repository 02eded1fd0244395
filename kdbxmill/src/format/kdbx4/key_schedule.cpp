/*
 * Derives the KDBX 4 payload keys and uses them to decide whether a key opens a file. For reading,
 * kdbx4_unlock runs the whole chain: sizes, header hash, composite key, key derivation, header
 * HMAC. The save calls the smaller functions directly, so a change to what they hash changes both
 * what is written and what can be opened.
 */
#include "format/kdbx4/key_schedule.hpp"

#include "util/byte_cursor.hpp"
#include "format/crypto/kdf.hpp"
#include "util/endian.hpp"

namespace kdbxmill {

Kdbx4Keys kdbx4_derive_keys(std::span<const std::uint8_t> master_seed, std::span<const std::uint8_t, 32> transformed_key)
{
    constexpr std::array<std::uint8_t, 1> one{0x01};
    return {sha256_slices({master_seed, transformed_key}), sha512_slices({master_seed, transformed_key, one})};
}

SecretKey64 kdbx4_block_key(std::uint64_t index, std::span<const std::uint8_t, 64> hmac_base_key)
{
    return sha512_slices({le_bytes<std::uint64_t>(index), hmac_base_key});
}

SecretKey64 kdbx4_header_hmac_key(std::span<const std::uint8_t, 64> hmac_base_key)
{
    // All 64 bits set, an index far from the data blocks, which count up from 0, so the header
    // does not share a key with them.
    return kdbx4_block_key(~std::uint64_t{0}, hmac_base_key);
}

std::array<std::uint8_t, 32> kdbx4_header_hmac(std::span<const std::uint8_t> header, std::span<const std::uint8_t, 64> hmac_base_key)
{
    return hmac_sha256_slices(kdbx4_header_hmac_key(hmac_base_key).span(), {header});
}

std::string Kdbx4UnlockError::message() const
{
    if (std::holds_alternative<UnexpectedEof>(fault))
        return "Unexpected end of file";
    if (std::holds_alternative<HeaderHashMismatch>(fault))
        return "Header hash mismatch - the header may be corrupted";
    if (const auto* key = std::get_if<DatabaseKeyError>(&fault))
        return key->message();
    // Qualified because this member function hides the free function of the same name.
    return std::string(kdbxmill::message(std::get<CryptographyError>(fault)));
}

Result<Kdbx4Keys, Kdbx4UnlockError> kdbx4_unlock(std::span<const std::uint8_t> file, const Kdbx4OuterHeader& header,
                                                 const DatabaseKey& key)
{
    const std::size_t length = header.header_length;
    // The subtraction comes after the first test, so it cannot wrap below zero. A 200-byte header
    // needs a file of at least 264 bytes: 32 more for the hash and 32 for the HMAC.
    if (file.size() < length || file.size() - length < 64)
        return fail(Kdbx4UnlockError{Kdbx4UnlockError::UnexpectedEof{}});
    const auto header_bytes = file.first(length);
    const auto stored_hash = file.subspan(length, 32);
    const auto stored_hmac = file.subspan(length + 32, 32);

    // This hash involves no key, so a mismatch points to the header and not to the user's key.
    const SecretKey32 hash = sha256_slices({header_bytes});
    if (!std::equal(stored_hash.begin(), stored_hash.end(), hash.span().begin()))
        return fail(Kdbx4UnlockError{Kdbx4UnlockError::HeaderHashMismatch{}});

    const auto composite = TRY_WITH(key.composite_key(), [](DatabaseKeyError e) { return Kdbx4UnlockError{std::move(e)}; });
    const auto transformed = TRY_WITH(kdf_from_config(header.kdf, header.kdf_seed)->transform_key(composite.span()),
                                      [](CryptographyError e) { return Kdbx4UnlockError{e}; });
    Kdbx4Keys keys = kdbx4_derive_keys(header.master_seed, transformed.span());
    const SecretKey64 header_key = kdbx4_header_hmac_key(keys.hmac_base_key.span());
    // The hash has matched by now, so a mismatch is reported as an incorrect key. The keys leave
    // this function only past this point.
    if (!hmac_sha256_verify({header_bytes}, header_key.span(), stored_hmac))
        return fail(Kdbx4UnlockError{DatabaseKeyError::of(DatabaseKeyError::Kind::IncorrectKey)});
    return keys;
}

}  // namespace kdbxmill
