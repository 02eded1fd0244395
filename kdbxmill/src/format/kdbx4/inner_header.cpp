#include "format/kdbx4/inner_header.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "util/byte_cursor.hpp"
#include "util/endian.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

using Kind = Kdbx4InnerHeaderError::Kind;
using Cursor = ByteCursor<Kdbx4InnerHeaderError>;

enum Record : std::uint8_t { End = 0, StreamId = 1, StreamKey = 2, Binary = 3 };

// Stream IDs by InnerCipherConfig tag; ID 1 has no cipher and is refused like any unknown one.
constexpr std::array<std::uint32_t, 3> stream_ids{0, 2, 3};

const Kdbx4InnerHeaderError eof{Kind::UnexpectedEof, 0, {}};

Result<InnerCipherConfig, Kdbx4InnerHeaderError> read_stream_id(std::span<const std::uint8_t> data)
{
    Cursor cursor(data, eof);
    const auto id = TRY(cursor.read<std::uint32_t>());  // further bytes ignored
    for (std::size_t tag = 0; tag < stream_ids.size(); ++tag)
        if (stream_ids[tag] == id)
            return static_cast<InnerCipherConfig>(tag);
    return fail(Kdbx4InnerHeaderError{Kind::InvalidInnerCipherId, id, {}});
}

Result<InnerHeaderBinary, Kdbx4InnerHeaderError> read_binary(std::span<const std::uint8_t> data)
{
    if (data.empty())
        return fail(eof);
    const bool is_protected = (data[0] & 1) != 0;  // other flag bits are ignored
    const auto body = data.subspan(1);
    if (is_protected)
        return InnerHeaderBinary{true, SecretBytes(body)};
    return InnerHeaderBinary{false, std::vector<std::uint8_t>(body.begin(), body.end())};
}

struct Fields {
    std::vector<InnerHeaderBinary> binaries;
    std::optional<InnerCipherConfig> cipher;
    std::optional<SecretBytes> stream_key;
};

Result<void, Kdbx4InnerHeaderError> read_record(const TlvRecord& record, Fields& fields)
{
    switch (record.type) {
    case StreamId:
        fields.cipher = TRY(read_stream_id(record.data));
        return {};
    case StreamKey:
        fields.stream_key = SecretBytes(record.data);  // the earlier key is wiped as it goes
        return {};
    case Binary:
        fields.binaries.push_back(TRY(read_binary(record.data)));
        return {};
    default:
        return fail(Kdbx4InnerHeaderError{Kind::InvalidEntryType, record.type, {}});
    }
}

}  // namespace

std::span<const std::uint8_t> InnerHeaderBinary::bytes() const
{
    if (const auto* secret = std::get_if<SecretBytes>(&content))
        return secret->span();
    return std::get<std::vector<std::uint8_t>>(content);
}

// On failure everything read so far goes out of scope with `fields`; secret parts wipe themselves.
Result<Kdbx4InnerHeader, Kdbx4InnerHeaderError> kdbx4_parse_inner_header(std::span<const std::uint8_t> payload)
{
    Cursor cursor(payload, eof);
    Fields fields;
    while (!cursor.at_end()) {
        const auto record = TRY(read_tlv_record(cursor));
        if (record.type != End) {
            TRY(read_record(record, fields));
            continue;
        }
        if (!fields.cipher)
            return fail(Kdbx4InnerHeaderError{Kind::Incomplete, 0, "Inner random stream"});
        if (!fields.stream_key)
            return fail(Kdbx4InnerHeaderError{Kind::Incomplete, 0, "Inner random stream key"});
        return Kdbx4InnerHeader{std::move(fields.binaries), *fields.cipher, std::move(*fields.stream_key),
                                cursor.position()};
    }
    return fail(eof);
}

namespace {

// The inner header's records from the front of the payload, up to and including the end record
// (or as far as the payload goes). A record's stated length is taken in pieces as its bytes
// come, so a length that lies allocates nothing.
SecretBytes inner_header_bytes(PayloadReader& payload)
{
    constexpr std::size_t piece = 64 * 1024;
    SecretBytes bytes;
    for (;;) {
        const std::size_t start = bytes.size();
        bytes.resize(start + 5);
        const std::size_t got = payload.read(bytes.span().subspan(start));
        bytes.resize(start + got);
        if (got < 5)
            return bytes;
        const std::uint8_t type = bytes.data()[start];
        std::uint64_t left = load_le<std::uint32_t>(bytes.span().subspan(start + 1));
        while (left > 0) {
            const std::size_t at = bytes.size();
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece));
            bytes.resize(at + n);
            const std::size_t read = payload.read(bytes.span().subspan(at));
            bytes.resize(at + read);
            if (read < n)
                return bytes;
            left -= n;
        }
        if (type == End)
            return bytes;
    }
}

}  // namespace

Result<Kdbx4InnerHeader, Kdbx4InnerHeaderError> kdbx4_parse_inner_header(PayloadReader& payload)
{
    return kdbx4_parse_inner_header(inner_header_bytes(payload).span());
}

Result<std::uint64_t, std::uint64_t> kdbx4_inner_header_size(std::size_t stream_key_size,
                                                             std::span<const InnerHeaderBody> bodies)
{
    // Records of a type byte and a u32 length: stream ID (4 bytes), stream key, one per binary (a
    // flags byte and the body), end.
    std::uint64_t size = 5 + 4 + 5 + stream_key_size + 5;
    for (const InnerHeaderBody& body : bodies) {
        if (body.bytes.size() > max_inner_binary_size)
            return fail(std::uint64_t{body.bytes.size()});
        size += 5 + 1 + body.bytes.size();
    }
    return size;
}

void kdbx4_write_inner_header(InnerCipherConfig inner_cipher, std::span<const std::uint8_t> stream_key,
                              std::span<const InnerHeaderBody> bodies, SecretBytes& out)
{
    std::array<std::uint8_t, 4> id{};
    store_le<std::uint32_t>(id, stream_ids[static_cast<std::size_t>(inner_cipher)]);
    append_tlv_record(out, StreamId, id);
    append_tlv_record(out, StreamKey, stream_key);
    for (const auto& body : bodies) {
        // Type, length (body + flags byte), flags, body: written in pieces so the body is
        // copied once, straight into the secret buffer.
        if (body.bytes.size() > max_inner_binary_size)
            panic("attachment too large for its inner header record");
        std::array<std::uint8_t, 6> head{Binary};
        store_le<std::uint32_t>(std::span(head).subspan(1), static_cast<std::uint32_t>(body.bytes.size() + 1));
        head[5] = body.is_protected ? 1 : 0;
        out.extend(head);
        out.extend(body.bytes);
    }
    append_tlv_record(out, End, {});
}

}  // namespace kdbxmill
