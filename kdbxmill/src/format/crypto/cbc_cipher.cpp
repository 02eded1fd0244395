// AES-256 and Twofish in CBC mode with PKCS#7 padding. Each call starts afresh from the stored IV.

#include <memory>
#include <vector>

#include <botan/block_cipher.h>

#include "format/crypto/botan_guard.hpp"
#include "format/crypto/cipher_kinds.hpp"

namespace kdbxmill {

namespace {

void xor_into(std::uint8_t* out, const std::uint8_t* with, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] ^= with[i];
}

// Whether the last byte p is 1 to 16 and the last p bytes all equal p; looks at the whole final
// block whatever the answer.
bool padding_valid(std::span<const std::uint8_t> plain)
{
    const std::uint8_t p = plain.back();
    std::uint8_t bad = static_cast<std::uint8_t>(p == 0 || p > cbc_block_size);
    const std::uint8_t* last = plain.data() + plain.size() - cbc_block_size;
    for (std::size_t i = 0; i < cbc_block_size; ++i) {
        const bool in_padding = cbc_block_size - i <= p;
        bad |= static_cast<std::uint8_t>(in_padding && last[i] != p);
    }
    return bad == 0;
}

// The block cipher asked of Botan by name (its expanded key lives in wiping storage).
class CbcCipher final : public Cipher {
public:
    CbcCipher(const char* algorithm, std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> iv)
        : algorithm_(algorithm), key_(key), iv_(iv.begin(), iv.end())
    {
    }

    Result<SecretBytes, CryptographyError> encrypt(std::span<const std::uint8_t> data) override
    {
        const auto cipher = TRY(keyed());
        const std::size_t padded = data.size() / cbc_block_size * cbc_block_size + cbc_block_size;
        SecretBytes out = SecretBytes::with_capacity(padded);
        out.extend(data);
        const auto pad = static_cast<std::uint8_t>(padded - data.size());
        while (out.size() < padded)
            out.push_back(pad);

        const std::uint8_t* previous = iv_.data();
        for (std::size_t at = 0; at < padded; at += cbc_block_size) {
            std::uint8_t* block = out.data() + at;
            xor_into(block, previous, cbc_block_size);
            botan_must([&] { cipher->encrypt_n(block, block, 1); });
            previous = block;
        }
        return out;
    }

    Result<SecretBytes, CryptographyError> decrypt(std::span<const std::uint8_t> data) override
    {
        const auto cipher = TRY(keyed());
        if (data.empty() || data.size() % cbc_block_size != 0)
            return fail(CryptographyError::InvalidPadding);

        SecretBytes out;
        out.resize(data.size());
        botan_must([&] { cipher->decrypt_n(data.data(), out.data(), data.size() / cbc_block_size); });
        xor_into(out.data(), iv_.data(), cbc_block_size);
        xor_into(out.data() + cbc_block_size, data.data(), data.size() - cbc_block_size);
        if (!padding_valid(out.span()))
            return fail(CryptographyError::InvalidPadding);  // out wipes itself
        out.resize(out.size() - out.span().back());
        return out;
    }

private:
    Result<std::unique_ptr<Botan::BlockCipher>, CryptographyError> keyed() const
    {
        if (iv_.size() != cbc_block_size)
            return fail(CryptographyError::InvalidLength);
        return botan_guard([&] {
            auto cipher = Botan::BlockCipher::create_or_throw(algorithm_);
            cipher->set_key(key_.span().data(), key_.span().size());
            return cipher;
        });
    }

    const char* algorithm_;
    SecretKey32 key_;
    std::vector<std::uint8_t> iv_;
};


}  // namespace

std::unique_ptr<Cipher> make_aes256_cipher(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> iv)
{
    return std::make_unique<CbcCipher>("AES-256", key, iv);
}

std::unique_ptr<Cipher> make_twofish_cipher(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> iv)
{
    // Twofish takes the 32 bytes as its 256-bit key.
    return std::make_unique<CbcCipher>("Twofish", key, iv);
}

}  // namespace kdbxmill
