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

// Records: stream ID, stream key, one binary per body in the order given, end. Bodies must fit
// a u32 length with their flags byte; callers refuse larger payloads before writing.
void kdbx4_write_inner_header(InnerCipherConfig inner_cipher, std::span<const std::uint8_t> stream_key,
                              std::span<const InnerHeaderBody> bodies, SecretBytes& out);

}  // namespace kdbxmill
