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

constexpr std::size_t block_size = cbc_block_size;

// Room for `n` more bytes at the end of `out`, returned as a pointer to them. Growing may move
// the vector, which then holds ciphertext only.
std::uint8_t* grow(std::vector<std::uint8_t>& out, std::size_t n)
{
    const std::size_t at = out.size();
    out.resize(at + n);
    return out.data() + at;
}

class CbcEncryptor final : public PayloadEncryptor {
public:
    // With `aes_key`, AES-256 through the processor's instructions where it has them.
    CbcEncryptor(std::unique_ptr<Botan::BlockCipher> cipher, std::span<const std::uint8_t> iv,
                 std::optional<SecretKey32> aes_key)
        : cipher_(std::move(cipher)), aes_key_(std::move(aes_key))
    {
        std::copy_n(iv.begin(), block_size, previous_.begin());
    }
    ~CbcEncryptor() override { secure_wipe(partial_.data(), partial_.size()); }

    void encrypt(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) override
    {
        if (partial_size_ > 0) {
            const std::size_t n = std::min(plain.size(), block_size - partial_size_);
            std::copy_n(plain.begin(), n, partial_.begin() + static_cast<std::ptrdiff_t>(partial_size_));
            partial_size_ += n;
            plain = plain.subspan(n);
            if (partial_size_ < block_size)
                return;
            encrypt_blocks(partial_.data(), 1, out);
            partial_size_ = 0;
        }
        const std::size_t whole = plain.size() / block_size;
        encrypt_blocks(plain.data(), whole, out);
        const auto rest = plain.subspan(whole * block_size);
        std::ranges::copy(rest, partial_.begin());
        partial_size_ = rest.size();
    }

    void finish(std::vector<std::uint8_t>& out) override
    {
        const auto pad = static_cast<std::uint8_t>(block_size - partial_size_);
        std::fill(partial_.begin() + static_cast<std::ptrdiff_t>(partial_size_), partial_.end(), pad);
        encrypt_blocks(partial_.data(), 1, out);
        partial_size_ = 0;
    }

private:
    // Each block is chained in a wiped scratch block and encrypted from there into the output.
    void encrypt_blocks(const std::uint8_t* plain, std::size_t count, std::vector<std::uint8_t>& out)
    {
        if (count == 0)
            return;
        std::uint8_t* to = grow(out, count * block_size);
        if (aes_key_ && aes256_cbc_encrypt_hardware(aes_key_->span(), previous_, plain, to, count))
            return;
        std::array<std::uint8_t, block_size> chained;
        botan_must([&] {
            for (std::size_t i = 0; i < count; ++i) {
                for (std::size_t k = 0; k < block_size; ++k)
                    chained[k] = plain[i * block_size + k] ^ previous_[k];
                cipher_->encrypt_n(chained.data(), to + i * block_size, 1);
                std::memcpy(previous_.data(), to + i * block_size, block_size);
            }
        });
        secure_wipe(chained.data(), chained.size());
    }

    std::unique_ptr<Botan::BlockCipher> cipher_;  // Botan wipes its expanded key
    std::optional<SecretKey32> aes_key_;
    std::array<std::uint8_t, block_size> previous_{};  // the last ciphertext block
    std::array<std::uint8_t, block_size> partial_{};   // plaintext short of a block
    std::size_t partial_size_ = 0;
};

class StreamEncryptor final : public PayloadEncryptor {
public:
    explicit StreamEncryptor(std::unique_ptr<Botan::StreamCipher> stream) : stream_(std::move(stream)) {}

    void encrypt(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) override
    {
        if (plain.empty())
            return;
        // RFC 8439's 32-bit block counter: the keystream ends after 2^38 bytes.
        if (plain.size() > keystream_bytes - position_)
            panic("end of keystream reached");
        std::uint8_t* to = grow(out, plain.size());
        botan_must([&] { stream_->cipher(plain.data(), to, plain.size()); });
        position_ += plain.size();
    }
    void finish(std::vector<std::uint8_t>&) override {}

private:
    static constexpr std::uint64_t keystream_bytes = std::uint64_t{1} << 38;
    std::unique_ptr<Botan::StreamCipher> stream_;
    std::uint64_t position_ = 0;
};

Result<std::unique_ptr<PayloadEncryptor>, CryptographyError> cbc(const char* algorithm,
                                                                 std::span<const std::uint8_t, 32> key,
                                                                 std::span<const std::uint8_t> iv)
{
    if (iv.size() != block_size)
        return fail(CryptographyError::InvalidLength);
    auto cipher = TRY(botan_guard([&] {
        auto made = Botan::BlockCipher::create_or_throw(algorithm);
        made->set_key(key.data(), key.size());
        return made;
    }));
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
            made->set_iv(iv.data(), iv.size());
            return made;
        });
        return std::unique_ptr<PayloadEncryptor>(std::make_unique<StreamEncryptor>(std::move(stream)));
    }
    }
    panic("unknown outer cipher");
}

}  // namespace kdbxmill
