#include "format/crypto/argon2/blake2b.hpp"

#include <array>
#include <memory>
#include <string>

#include <botan/hash.h>

#include "format/crypto/botan_guard.hpp"
#include "util/panic.hpp"
#include "util/secret.hpp"

namespace kdbxmill::argon2 {

namespace {

constexpr std::size_t max_digest = 64;

// Botan keeps its BLAKE2b state in wiping storage and resets it after each digest.
std::unique_ptr<Botan::HashFunction> blake2b_of_length(std::size_t bytes)
{
    if (bytes == 0 || bytes > max_digest)
        panic("BLAKE2b digest length out of range");
    return botan_must([&] { return Botan::HashFunction::create_or_throw("BLAKE2b(" + std::to_string(8 * bytes) + ")"); });
}

void digest(Botan::HashFunction& hash, HashPieces input, std::uint8_t* out)
{
    botan_must([&] {
        for (const auto piece : input)
            hash.update(piece.data(), piece.size());
        hash.final(out);
    });
}

}  // namespace

void blake2b(std::span<std::uint8_t> out, HashPieces input)
{
    digest(*blake2b_of_length(out.size()), input, out.data());
}

void blake2b_long(std::span<std::uint8_t> out, HashPieces input)
{
    const std::size_t length = out.size();
    if (length > 0xFFFFFFFF)
        panic("Argon2 output longer than 2^32 - 1 bytes");
    const auto prefix = le32(length);
    if (length <= max_digest) {
        auto hash = blake2b_of_length(length);
        botan_must([&] { hash->update(prefix.data(), prefix.size()); });
        digest(*hash, input, out.data());
        return;
    }
    // Each 64-byte link of the chain gives its first half to the output; the last link, sized
    // to what remains (33 to 64 bytes), gives all of itself.
    auto hash = blake2b_of_length(max_digest);
    SecretKey<max_digest> link;
    botan_must([&] { hash->update(prefix.data(), prefix.size()); });
    digest(*hash, input, link.data());
    std::size_t done = 0;
    for (;;) {
        std::copy_n(link.data(), 32, out.begin() + done);
        done += 32;
        if (length - done <= max_digest)
            break;
        digest(*hash, {link.span()}, link.data());
    }
    digest(*blake2b_of_length(length - done), {link.span()}, out.data() + done);
}

}  // namespace kdbxmill::argon2
