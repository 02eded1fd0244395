#pragma once
// The inner header at the start of the decrypted, decompressed payload: the inner stream's
// cipher and key, and the attachment bodies.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "format/compression/compression.hpp"
#include "format/database_config.hpp"
#include "format/kdbx4/errors.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

struct InnerHeaderBinary {
    bool is_protected = false;
    // A secret buffer when protected, plain bytes otherwise.
    std::variant<std::vector<std::uint8_t>, SecretBytes> content;

    std::span<const std::uint8_t> bytes() const;
};

struct Kdbx4InnerHeader {
    std::vector<InnerHeaderBinary> binaries;  // in file order: the XML document refers to them by index
    InnerCipherConfig inner_cipher;
    SecretBytes stream_key;
    std::size_t length;  // the offset just after the end record; the XML document starts there
};

// Does not shorten the payload; the caller drops the first `length` bytes.
Result<Kdbx4InnerHeader, Kdbx4InnerHeaderError> kdbx4_parse_inner_header(std::span<const std::uint8_t> payload);
// The same from the front of a payload read in pieces, which is left just after the header.
Result<Kdbx4InnerHeader, Kdbx4InnerHeaderError> kdbx4_parse_inner_header(PayloadReader& payload);

// An attachment body as the inner header writes it.
struct InnerHeaderBody {
    bool is_protected;
    std::span<const std::uint8_t> bytes;
};

// The largest body a binary record carries: its u32 length counts the flags byte as well.
inline constexpr std::uint64_t max_inner_binary_size = 0xFFFFFFFE;

// The size of the inner header kdbx4_write_inner_header writes; or, for a body past
// max_inner_binary_size, that body's size as the error.
Result<std::uint64_t, std::uint64_t> kdbx4_inner_header_size(std::size_t stream_key_size,
                                                             std::span<const InnerHeaderBody> bodies);

// Records: stream ID, stream key, one binary per body in the order given, end. Every body must
// pass kdbx4_inner_header_size.
void kdbx4_write_inner_header(InnerCipherConfig inner_cipher, std::span<const std::uint8_t> stream_key,
                              std::span<const InnerHeaderBody> bodies, SecretBytes& out);
// The same into a payload as it is compressed.
void kdbx4_write_inner_header(InnerCipherConfig inner_cipher, std::span<const std::uint8_t> stream_key,
                              std::span<const InnerHeaderBody> bodies, PayloadWriter& out);

}  // namespace kdbxmill
