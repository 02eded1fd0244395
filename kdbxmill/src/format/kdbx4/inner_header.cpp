#include "format/kdbx4/inner_header.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "util/byte_cursor.hpp"
#include "util/endian.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

using InnerHeaderKind = Kdbx4InnerHeaderError::Kind;
using InnerHeaderCursor = ByteCursor<Kdbx4InnerHeaderError>;

// The record types have a namespace of their own, as the outer header's have.
namespace inner_record {
enum : std::uint8_t { End = 0, StreamId = 1, StreamKey = 2, Binary = 3 };
}  // namespace inner_record

// Stream IDs by InnerCipherConfig tag; ID 1 has no cipher and is refused like any unknown one.
constexpr std::array<std::uint32_t, 3> stream_ids{0, 2, 3};

const Kdbx4InnerHeaderError inner_header_eof{InnerHeaderKind::UnexpectedEof, 0, {}};

Result<InnerCipherConfig, Kdbx4InnerHeaderError> read_stream_id(std::span<const std::uint8_t> data)
{
    InnerHeaderCursor cursor(data, inner_header_eof);
    const auto id = TRY(cursor.read<std::uint32_t>());  // further bytes ignored
    for (std::size_t tag = 0; tag < stream_ids.size(); ++tag)
        if (stream_ids[tag] == id)
            return static_cast<InnerCipherConfig>(tag);
    return fail(Kdbx4InnerHeaderError{InnerHeaderKind::InvalidInnerCipherId, id, {}});
}

struct InnerHeaderFields {
    std::vector<InnerHeaderBinary> binaries;
    std::optional<InnerCipherConfig> cipher;
    std::optional<SecretBytes> stream_key;
};

Result<void, Kdbx4InnerHeaderError> read_inner_record(const TlvRecord& record, InnerHeaderFields& fields)
{
    switch (record.type) {
    case inner_record::StreamId:
        fields.cipher = TRY(read_stream_id(record.data));
        return {};
    case inner_record::StreamKey:
        fields.stream_key = SecretBytes(record.data);  // the earlier key is wiped as it goes
        return {};
    default:
        return fail(Kdbx4InnerHeaderError{InnerHeaderKind::InvalidEntryType, record.type, {}});
    }
}

}  // namespace

std::span<const std::uint8_t> InnerHeaderBinary::bytes() const
{
    if (const auto* secret = std::get_if<SecretBytes>(&content))
        return secret->span();
    return std::get<std::vector<std::uint8_t>>(content);
}

namespace {

std::span<std::uint8_t> writable(SecretBytes& buffer)
{
    return buffer.span();
}

std::span<std::uint8_t> writable(std::vector<std::uint8_t>& buffer)
{
    return buffer;
}

// A record's data of its stated length, read from the payload as its bytes come. A record cannot
// hold more than the payload can still give, so its buffer is set aside once at the smaller of the
// two and filled in place: an attachment costs its own size once, never again for a buffer it
// outgrew or was copied out of, and a length that lies costs no more than the rest of the payload.
// False when the payload ends first.
template <class Buffer>
bool read_data(PayloadReader& payload, std::uint64_t length, Buffer& out)
{
    constexpr std::size_t piece = 1 << 20;
    out.reserve(static_cast<std::size_t>(std::min(length, payload.most_left())));
    while (out.size() < length) {
        const std::size_t at = out.size();
        const std::size_t want = std::min<std::size_t>(out.capacity() - at, piece);
        if (want == 0)
            return false;  // the payload cannot give the rest
        out.resize(at + want);
        const std::size_t got = payload.read(writable(out).subspan(at, want));
        out.resize(at + got);
        if (got < want)
            return false;
    }
    return true;
}

// A binary record: a flags byte, then the body.
Result<InnerHeaderBinary, Kdbx4InnerHeaderError> read_binary(PayloadReader& payload, std::uint64_t length)
{
    std::array<std::uint8_t, 1> flags{};
    if (length == 0 || payload.read(flags) < 1)
        return fail(inner_header_eof);
    const bool is_protected = (flags[0] & 1) != 0;  // other flag bits are ignored
    if (is_protected) {
        SecretBytes body;
        if (!read_data(payload, length - 1, body))
            return fail(inner_header_eof);
        return InnerHeaderBinary{true, std::move(body)};
    }
    std::vector<std::uint8_t> body;
    if (!read_data(payload, length - 1, body))
        return fail(inner_header_eof);
    return InnerHeaderBinary{false, std::move(body)};
}

}  // namespace

// On failure everything read so far goes out of scope with `fields`; secret parts wipe themselves.
Result<Kdbx4InnerHeader, Kdbx4InnerHeaderError> kdbx4_parse_inner_header(PayloadReader& payload)
{
    InnerHeaderFields fields;
    std::size_t position = 0;
    for (;;) {
        std::array<std::uint8_t, 5> head{};
        if (payload.read(head) < head.size())
            return fail(inner_header_eof);
        const std::uint8_t type = head[0];
        const std::uint64_t length = load_le<std::uint32_t>(std::span(head).subspan(1));
        position += head.size() + static_cast<std::size_t>(length);
        if (type == inner_record::Binary) {
            fields.binaries.push_back(TRY(read_binary(payload, length)));
            continue;
        }
        SecretBytes data;
        if (!read_data(payload, length, data))
            return fail(inner_header_eof);
        if (type != inner_record::End) {
            TRY(read_inner_record(TlvRecord{type, data.span()}, fields));
            continue;
        }
        if (!fields.cipher)
            return fail(Kdbx4InnerHeaderError{InnerHeaderKind::Incomplete, 0, "Inner random stream"});
        if (!fields.stream_key)
            return fail(Kdbx4InnerHeaderError{InnerHeaderKind::Incomplete, 0, "Inner random stream key"});
        return Kdbx4InnerHeader{std::move(fields.binaries), *fields.cipher, std::move(*fields.stream_key), position};
    }
}

Result<Kdbx4InnerHeader, Kdbx4InnerHeaderError> kdbx4_parse_inner_header(std::span<const std::uint8_t> payload)
{
    const auto reader = MUST(NoCompression().reader(payload));
    return kdbx4_parse_inner_header(*reader);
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

namespace {

// The records to `put`, piece after piece: a body is handed over as it lies in its attachment,
// never first copied into a header of its own.
template <class Put>
void write_inner_header(InnerCipherConfig inner_cipher, std::span<const std::uint8_t> stream_key,
                        std::span<const InnerHeaderBody> bodies, Put&& put)
{
    const auto record_head = [](std::uint8_t type, std::size_t length) {
        std::array<std::uint8_t, 5> head{type};
        store_le<std::uint32_t>(std::span(head).subspan(1), static_cast<std::uint32_t>(length));
        return head;
    };
    std::array<std::uint8_t, 4> id{};
    store_le<std::uint32_t>(id, stream_ids[static_cast<std::size_t>(inner_cipher)]);
    put(record_head(inner_record::StreamId, id.size()));
    put(id);
    put(record_head(inner_record::StreamKey, stream_key.size()));
    put(stream_key);
    for (const auto& body : bodies) {
        if (body.bytes.size() > max_inner_binary_size)
            panic("attachment too large for its inner header record");
        // Type, length (body + flags byte), flags, body.
        put(record_head(inner_record::Binary, body.bytes.size() + 1));
        const std::array<std::uint8_t, 1> flags{static_cast<std::uint8_t>(body.is_protected ? 1 : 0)};
        put(flags);
        put(body.bytes);
    }
    put(record_head(inner_record::End, 0));
}

}  // namespace

void kdbx4_write_inner_header(InnerCipherConfig inner_cipher, std::span<const std::uint8_t> stream_key,
                              std::span<const InnerHeaderBody> bodies, SecretBytes& out)
{
    write_inner_header(inner_cipher, stream_key, bodies, [&](std::span<const std::uint8_t> piece) { out.extend(piece); });
}

void kdbx4_write_inner_header(InnerCipherConfig inner_cipher, std::span<const std::uint8_t> stream_key,
                              std::span<const InnerHeaderBody> bodies, PayloadWriter& out)
{
    write_inner_header(inner_cipher, stream_key, bodies, [&](std::span<const std::uint8_t> piece) { out.write(piece); });
}

}  // namespace kdbxmill
