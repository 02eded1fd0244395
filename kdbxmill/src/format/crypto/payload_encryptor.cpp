/*
 * Encrypts a payload piece by piece and appends the ciphertext to a growing vector, by way of a
 * fixed scratch block. The factory at the end checks the IV length, keys a Botan object and wraps
 * it in the CBC or the stream encryptor. A caller passes the pieces to encrypt in order, then
 * calls finish once; CBC needs that call to write its held bytes and padding. Chaining block and
 * keystream position are not reset afterwards, so one object serves one payload.
 */
#include "format/crypto/payload_encryptor.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include <botan/block_cipher.h>
#include <botan/stream_cipher.h>

#include "format/crypto/aes_rounds.hpp"
#include "format/crypto/botan_guard.hpp"
#include "format/crypto/cipher.hpp"
#include "util/panic.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

namespace {

// Ciphertext is made in a wiped scratch block and appended from there: the file is never
// zeroed first only to be overwritten, and no plaintext ever enters it.
constexpr std::size_t scratch_size = 16 * 1024;

class Scratch {
public:
    // In CBC the scratch holds plaintext until it is encrypted in place, so what remains must not
    // outlive the object.
    ~Scratch() { secure_wipe(bytes_.data(), bytes_.size()); }
    std::uint8_t* data() { return bytes_.data(); }
    void append_to(std::vector<std::uint8_t>& out, std::size_t n) { out.insert(out.end(), bytes_.data(), bytes_.data() + n); }

private:
    std::array<std::uint8_t, scratch_size> bytes_{};
};

class CbcEncryptor final : public PayloadEncryptor {
public:
    // With `aes_key`, AES-256 through the processor's instructions where it has them.
    CbcEncryptor(std::unique_ptr<Botan::BlockCipher> cipher, std::span<const std::uint8_t> iv,
                 std::optional<SecretKey32> aes_key)
        : cipher_(std::move(cipher)), aes_key_(std::move(aes_key))
    {
        // The IV plays the ciphertext block before the first. Exactly 16 bytes are read, so cbc
        // checks the length beforehand.
        std::copy_n(iv.begin(), cbc_block_size, previous_.begin());
    }
    ~CbcEncryptor() override { secure_wipe(partial_.data(), partial_.size()); }

    void encrypt(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) override
    {
        // With 5 bytes held and a piece of 30, fill is 32 and taken 27; the 3 left over wait in
        // partial_. Larger input goes round in steps of 16384 bytes, itself a multiple of 16, and
        // only the first round can find held bytes.
        while (partial_size_ + plain.size() >= cbc_block_size) {
            // The bytes held from before, then as many whole blocks as the scratch takes.
            std::copy_n(partial_.begin(), partial_size_, scratch_.data());
            const std::size_t fill =
                std::min(scratch_size, (partial_size_ + plain.size()) / cbc_block_size * cbc_block_size);
            // Cannot wrap: fill is at least 16 and partial_size_ at most 15.
            const std::size_t taken = fill - partial_size_;
            std::copy_n(plain.begin(), taken, scratch_.data() + partial_size_);
            plain = plain.subspan(taken);
            partial_size_ = 0;
            encrypt_scratch(fill / cbc_block_size);
            scratch_.append_to(out, fill);
        }
        // Appends behind bytes still held when no block was filled: 5 held and 4 new make 9. The
        // loop has ended, so the sum is below 16 and fits.
        std::ranges::copy(plain, partial_.begin() + static_cast<std::ptrdiff_t>(partial_size_));
        partial_size_ += plain.size();
    }

    void finish(std::vector<std::uint8_t>& out) override
    {
        // Ranges from 1 to 16: 3 held bytes are followed by 13 bytes of value 13, and with none
        // held a whole block of 16s is written.
        const auto pad = static_cast<std::uint8_t>(cbc_block_size - partial_size_);
        std::copy_n(partial_.begin(), partial_size_, scratch_.data());
        std::fill(scratch_.data() + partial_size_, scratch_.data() + cbc_block_size, pad);
        partial_size_ = 0;
        encrypt_scratch(1);
        scratch_.append_to(out, cbc_block_size);
    }

private:
    // CBC in place over the scratch's first blocks.
    void encrypt_scratch(std::size_t count)
    {
        std::uint8_t* blocks = scratch_.data();
        // On false the same scratch goes through Botan below, so it must still hold the plaintext;
        // on true previous_ must already be the last ciphertext block. Twofish has no aes_key_ and
        // goes straight to the loop.
        if (aes_key_ && aes256_cbc_encrypt_hardware(aes_key_->span(), previous_, blocks, blocks, count))
            return;
        botan_must([&] {
            // One block at a time, because each is mixed with the ciphertext of the one before.
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t* block = blocks + i * cbc_block_size;
                for (std::size_t k = 0; k < cbc_block_size; ++k)
                    block[k] ^= previous_[k];
                cipher_->encrypt_n(block, block, 1);
                // Carries the chain into the next block and, after the last, into the next call.
                std::memcpy(previous_.data(), block, cbc_block_size);
            }
        });
    }

    std::unique_ptr<Botan::BlockCipher> cipher_;  // Botan wipes its expanded key
    std::optional<SecretKey32> aes_key_;
    std::array<std::uint8_t, cbc_block_size> previous_{};  // the last ciphertext block
    std::array<std::uint8_t, cbc_block_size> partial_{};   // plaintext short of a block
    std::size_t partial_size_ = 0;
    Scratch scratch_;
};

// Output is as long as input, so no bytes are held back between calls.
class StreamEncryptor final : public PayloadEncryptor {
public:
    explicit StreamEncryptor(std::unique_ptr<Botan::StreamCipher> stream) : stream_(std::move(stream)) {}

    void encrypt(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) override
    {
        // RFC 8439's 32-bit block counter: the keystream ends after 2^38 bytes.
        if (plain.size() > keystream_bytes - position_)
            panic("end of keystream reached");
        // Never passes keystream_bytes, so the subtraction in the check cannot wrap; ending
        // exactly on the limit is allowed.
        position_ += plain.size();
        while (!plain.empty()) {
            const std::size_t n = std::min(plain.size(), scratch_size);
            // Reads from plain and writes to the scratch, so here the scratch receives ciphertext
            // only.
            botan_must([&] { stream_->cipher(plain.data(), scratch_.data(), n); });
            scratch_.append_to(out, n);
            plain = plain.subspan(n);
        }
    }
    void finish(std::vector<std::uint8_t>&) override {}

private:
    static constexpr std::uint64_t keystream_bytes = std::uint64_t{1} << 38;
    std::unique_ptr<Botan::StreamCipher> stream_;
    std::uint64_t position_ = 0;
    Scratch scratch_;
};

Result<std::unique_ptr<PayloadEncryptor>, CryptographyError> cbc(const char* algorithm,
                                                                 std::span<const std::uint8_t, 32> key,
                                                                 std::span<const std::uint8_t> iv)
{
    if (iv.size() != cbc_block_size)
        return fail(CryptographyError::InvalidLength);
    auto cipher = TRY(botan_guard([&] {
        auto made = Botan::BlockCipher::create_or_throw(algorithm);
        made->set_key(key.data(), key.size());
        return made;
    }));
    // Holding a key is what lets encrypt_scratch try the hardware route, so it stays empty for
    // Twofish.
    std::optional<SecretKey32> aes_key;
    if (std::string_view(algorithm) == "AES-256")
        aes_key.emplace(key);
    return std::unique_ptr<PayloadEncryptor>(std::make_unique<CbcEncryptor>(std::move(cipher), iv, std::move(aes_key)));
}

}  // namespace

Result<std::unique_ptr<PayloadEncryptor>, CryptographyError> outer_encryptor_from_config(
    OuterCipherConfig config, std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> iv)
{
    switch (config) {
    case OuterCipherConfig::AES256:
        return cbc("AES-256", key, iv);
    case OuterCipherConfig::Twofish:
        return cbc("Twofish", key, iv);
    case OuterCipherConfig::ChaCha20: {
        if (iv.size() != 12)
            return fail(CryptographyError::InvalidLength);
        auto stream = botan_must([&] {
            auto made = Botan::StreamCipher::create_or_throw("ChaCha(20)");
            made->set_key(key.data(), key.size());
            // Has to follow set_key: Botan's ChaCha needs its key before it takes an IV.
            made->set_iv(iv.data(), iv.size());
            return made;
        });
        return std::unique_ptr<PayloadEncryptor>(std::make_unique<StreamEncryptor>(std::move(stream)));
    }
    }
    panic("unknown outer cipher");
}

}  // namespace kdbxmill
