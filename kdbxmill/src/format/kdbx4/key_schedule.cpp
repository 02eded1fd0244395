#include "format/kdbx4/key_schedule.hpp"

#include "util/byte_cursor.hpp"
#include "format/crypto/kdf.hpp"
#include "util/endian.hpp"

namespace kdbxmill {

namespace {

using Kind = Kdbx4UnlockError::Kind;

}  // namespace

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
    return kdbx4_block_key(~std::uint64_t{0}, hmac_base_key);
}

std::array<std::uint8_t, 32> kdbx4_header_hmac(std::span<const std::uint8_t> header, std::span<const std::uint8_t, 64> hmac_base_key)
{
    return hmac_sha256_slices(kdbx4_header_hmac_key(hmac_base_key).span(), {header});
}

std::string Kdbx4UnlockError::message() const
{
    switch (kind) {
    case Kind::UnexpectedEof:
        return "Unexpected end of file";
    case Kind::HeaderHashMismatch:
        return "Header hash mismatch - the header may be corrupted";
    case Kind::Key:
        return key.message();
    case Kind::Cryptography:
        return std::string(kdbxmill::message(cryptography));
    }
    return {};
}

Result<Kdbx4Keys, Kdbx4UnlockError> kdbx4_unlock(std::span<const std::uint8_t> file, const Kdbx4OuterHeader& header,
                                                 const DatabaseKey& key)
{
    const std::size_t length = header.header_length;
    if (file.size() < length || file.size() - length < 64)
        return fail(Kdbx4UnlockError{Kind::UnexpectedEof});
    const auto header_bytes = file.first(length);
    const auto stored_hash = file.subspan(length, 32);
    const auto stored_hmac = file.subspan(length + 32, 32);

    const SecretKey32 hash = sha256_slices({header_bytes});
    if (!std::equal(stored_hash.begin(), stored_hash.end(), hash.span().begin()))
        return fail(Kdbx4UnlockError{Kind::HeaderHashMismatch});

    const auto composite = TRY_WITH(key.composite_key(), [](DatabaseKeyError e) {
        return Kdbx4UnlockError{Kind::Key, std::move(e)};
    });
    const auto transformed = TRY_WITH(kdf_from_config(header.kdf, header.kdf_seed)->transform_key(composite.span()),
                                      [](CryptographyError e) {
                                          return Kdbx4UnlockError{Kind::Cryptography, DatabaseKeyError::of(DatabaseKeyError::Kind::IncorrectKey), e};
                                      });
    Kdbx4Keys keys = kdbx4_derive_keys(header.master_seed, transformed.span());
    const SecretKey64 header_key = kdbx4_header_hmac_key(keys.hmac_base_key.span());
    if (!hmac_sha256_verify({header_bytes}, header_key.span(), stored_hmac))
        return fail(Kdbx4UnlockError{Kind::Key, DatabaseKeyError::of(DatabaseKeyError::Kind::IncorrectKey)});
    return keys;
}

}  // namespace kdbxmill
