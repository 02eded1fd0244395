#pragma once
// The little of ASN.1 DER that passkey keys need: a strict reader (definite, minimal lengths;
// one-byte tags) and a writer into secret buffers. Key documents are read with our own rules
// rather than the crypto library's readers, which accept more forms than the keys we store may
// have.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "util/secret.hpp"

namespace tarnwick::passkey::der {

namespace tag {
inline constexpr std::uint8_t integer = 0x02;
inline constexpr std::uint8_t bit_string = 0x03;
inline constexpr std::uint8_t octet_string = 0x04;
inline constexpr std::uint8_t null = 0x05;
inline constexpr std::uint8_t oid = 0x06;
inline constexpr std::uint8_t sequence = 0x30;
// Constructed context-specific [n].
constexpr std::uint8_t context(std::uint8_t n) { return static_cast<std::uint8_t>(0xA0 | n); }
}  // namespace tag

// Encoded object identifiers (the content octets).
namespace oid {
inline constexpr std::uint8_t ec_public_key[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
inline constexpr std::uint8_t prime256v1[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
inline constexpr std::uint8_t ed25519[] = {0x2b, 0x65, 0x70};
inline constexpr std::uint8_t rsa_encryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
}  // namespace oid

struct Element {
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> content;
};

// Reads a run of elements one after another; any malformed header makes every later read fail.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    // The next element, whatever its tag.
    std::optional<Element> next();
    // The next element, which must carry this tag.
    std::optional<std::span<const std::uint8_t>> next(std::uint8_t expected_tag);
    // Whether another element follows and carries this tag.
    bool next_is(std::uint8_t expected_tag) const { return !rest_.empty() && rest_[0] == expected_tag; }
    bool at_end() const { return rest_.empty(); }

private:
    std::span<const std::uint8_t> rest_;
};

// The whole of `bytes` as exactly one element with this tag: its content.
std::optional<std::span<const std::uint8_t>> single(std::span<const std::uint8_t> bytes, std::uint8_t expected_tag);

// The magnitude of a non-negative INTEGER without its sign byte; none for a negative value or a
// non-minimal encoding.
std::optional<std::span<const std::uint8_t>> unsigned_integer(std::span<const std::uint8_t> content);
// A small non-negative INTEGER (the version fields).
std::optional<std::uint64_t> small_integer(std::span<const std::uint8_t> content);

bool equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Writing: each call appends one whole element.
void append(kdbxmill::SecretBytes& out, std::uint8_t tag, std::span<const std::uint8_t> content);
// An INTEGER of the unsigned big-endian magnitude (leading zeros dropped, a sign byte added when
// needed; no bytes at all writes 0).
void append_unsigned(kdbxmill::SecretBytes& out, std::span<const std::uint8_t> magnitude);
void append_small(kdbxmill::SecretBytes& out, std::uint64_t value);
// A BIT STRING with no unused bits.
void append_bits(kdbxmill::SecretBytes& out, std::span<const std::uint8_t> bytes);
// The element around content already written.
kdbxmill::SecretBytes wrap(std::uint8_t tag, const kdbxmill::SecretBytes& content);

}  // namespace tarnwick::passkey::der
