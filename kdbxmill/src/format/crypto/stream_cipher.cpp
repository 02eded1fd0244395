// The keystream ciphers (Salsa20, ChaCha20) and the plain pass-through of the inner stream.

#include <limits>

#include <botan/stream_cipher.h>

#include "format/crypto/botan_guard.hpp"
#include "format/crypto/cipher_kinds.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

// Hands back a copy of the data in both directions. There is no keystream and so no position,
// which is why at can ignore its offset and return a fresh object.
class PlainCipher final : public Cipher {
public:
    Result<SecretBytes, CryptographyError> encrypt(std::span<const std::uint8_t> data) override
    {
        return SecretBytes(data);
    }
    Result<SecretBytes, CryptographyError> decrypt(std::span<const std::uint8_t> data) override
    {
        return SecretBytes(data);
    }
    std::unique_ptr<Cipher> at(std::uint64_t) const override { return std::make_unique<PlainCipher>(); }
};

// XOR with a keystream that only moves forward. Botan keeps the state and the current keystream
// block in wiping storage; we keep the byte position so the end of the keystream is never passed
// silently.
class KeystreamCipher : public Cipher {
public:
    Result<SecretBytes, CryptographyError> encrypt(std::span<const std::uint8_t> data) override
    {
        // XOR with the same keystream undoes itself, so both directions share apply and its one
        // position. To decrypt what was just encrypted, use another object placed at the same
        // offset.
        return apply(data);
    }
    Result<SecretBytes, CryptographyError> decrypt(std::span<const std::uint8_t> data) override
    {
        return apply(data);
    }

protected:
    // The end is counted from the start of the keystream, not from where a later seek puts the
    // stream.
    KeystreamCipher(std::unique_ptr<Botan::StreamCipher> stream, std::uint64_t end)
        : stream_(std::move(stream)), end_(end)
    {
    }

    void seek(std::uint64_t offset)
    {
        // Botan's place and position_ must move together, because apply tests the limit against
        // position_ alone. The offset is expected to be no greater than end_.
        botan_must([&] { stream_->seek(offset); });
        position_ = offset;
    }

private:
    SecretBytes apply(std::span<const std::uint8_t> data)
    {
        // Subtracting avoids the overflow that adding the size to position_ could cause. With
        // ChaCha20 at 2^38 - 10, 10 more bytes pass and 11 panic, before any keystream is used.
        if (data.size() > end_ - position_)
            panic("end of keystream reached");
        // The input is copied first and the copy encrypted in place, so the caller's bytes stay as
        // they were.
        SecretBytes out(data);
        if (!out.empty())
            botan_must([&] { stream_->cipher1(out.data(), out.size()); });
        position_ += data.size();
        return out;
    }

    std::unique_ptr<Botan::StreamCipher> stream_;
    std::uint64_t end_;
    std::uint64_t position_ = 0;
};

// A 64-bit block counter: the keystream (2^70 bytes) outlasts any byte count we can hold.
class Salsa20Cipher final : public KeystreamCipher {
public:
    // keyed is static and takes the parameters because it runs for the base class, before key_ and
    // nonce_ are constructed.
    Salsa20Cipher(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> nonce)
        : KeystreamCipher(keyed(key, nonce), std::numeric_limits<std::uint64_t>::max()), key_(key), nonce_(nonce)
    {
    }

    std::unique_ptr<Cipher> at(std::uint64_t offset) const override
    {
        // Built from the stored key and nonce, not from the running stream, so this object's
        // position is neither read nor moved.
        auto cipher = std::make_unique<Salsa20Cipher>(key_.span(), nonce_.span());
        // A newly keyed stream already stands at 0.
        if (offset != 0)
            cipher->seek(offset);
        return cipher;
    }

private:
    // Key and nonce are kept so that at can key further streams.
    SecretKey32 key_;
    SecretKey<8> nonce_;

    static std::unique_ptr<Botan::StreamCipher> keyed(std::span<const std::uint8_t, 32> key,
                                                      std::span<const std::uint8_t, 8> nonce)
    {
        return botan_must([&] {
            auto stream = Botan::StreamCipher::create_or_throw("Salsa20");
            stream->set_key(key.data(), key.size());
            // The key must be set before the nonce.
            stream->set_iv(nonce.data(), nonce.size());
            return stream;
        });
    }
};

// RFC 8439: a 32-bit block counter from 0, so the keystream ends after 2^32 blocks of 64 bytes.
class ChaCha20Cipher final : public KeystreamCipher {
public:
    // 2^32 blocks times 2^6 bytes gives 2^38, or 256 GiB for one key and nonce.
    static constexpr std::uint64_t keystream_bytes = std::uint64_t{1} << 38;

    ChaCha20Cipher(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                   std::uint64_t start_offset)
        : KeystreamCipher(keyed(key, nonce), keystream_bytes), key_(key), nonce_(nonce)
    {
        // An offset of 128 starts at the third 64-byte block and leaves 2^38 - 128 bytes before
        // apply panics.
        if (start_offset != 0)
            seek(start_offset);
    }

    std::unique_ptr<Cipher> at(std::uint64_t offset) const override
    {
        // The constructor does the seek, so the offset counts from the keystream's start wherever
        // this object stands.
        return std::make_unique<ChaCha20Cipher>(key_.span(), nonce_.span(), offset);
    }

private:
    SecretKey32 key_;
    SecretKey<12> nonce_;

    static std::unique_ptr<Botan::StreamCipher> keyed(std::span<const std::uint8_t, 32> key,
                                                      std::span<const std::uint8_t, 12> nonce)
    {
        return botan_must([&] {
            auto stream = Botan::StreamCipher::create_or_throw("ChaCha(20)");
            stream->set_key(key.data(), key.size());
            stream->set_iv(nonce.data(), nonce.size());
            return stream;
        });
    }
};

}  // namespace

std::unique_ptr<Cipher> make_plain_cipher()
{
    return std::make_unique<PlainCipher>();
}

std::unique_ptr<Cipher> make_salsa20_cipher(std::span<const std::uint8_t, 32> key,
                                            std::span<const std::uint8_t, 8> nonce)
{
    // Starts at keystream byte 0; other places are reached through at.
    return std::make_unique<Salsa20Cipher>(key, nonce);
}

std::unique_ptr<Cipher> make_chacha20_cipher(std::span<const std::uint8_t, 32> key,
                                             std::span<const std::uint8_t, 12> nonce,
                                             std::uint64_t start_offset)
{
    return std::make_unique<ChaCha20Cipher>(key, nonce, start_offset);
}

}  // namespace kdbxmill
