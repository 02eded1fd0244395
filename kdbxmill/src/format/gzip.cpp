// gzip members (RFC 1952) around zlib's raw DEFLATE. The framing is ours so that every failure
// has our own text; zlib's window and buffers hold plaintext, so its allocator wipes on free.

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>
#include <zlib.h>

#include "format/compression.hpp"
#include "util/endian.hpp"
#include "util/panic.hpp"
#include "util/wiping_alloc.hpp"

namespace kdbxmill {

namespace {

enum class GzipFailure : std::uint8_t { InvalidHeader, CorruptDeflate, IncompleteDeflate, ChecksumMismatch };

IoError gzip_error(GzipFailure failure)
{
    static constexpr std::array<const char*, 4> texts{
        "invalid gzip header",
        "corrupt deflate stream",
        "incomplete deflate stream",
        "corrupt gzip stream does not have a matching checksum",
    };
    return IoError{0, false, texts[static_cast<std::size_t>(failure)]};
}

IoError too_large_error()
{
    return IoError{0, false,
                   fmt::format("the database inflates past the {} bytes allowed", GZipCompression::max_inflated_size)};
}

voidpf zlib_alloc(voidpf, uInt items, uInt size)
{
    // Both counts are 32-bit, so the product cannot overflow 64 bits.
    return wiping_malloc(std::size_t{items} * size);
}

void zlib_free(voidpf, voidpf address)
{
    wiping_free(address);
}

z_stream wiping_stream()
{
    z_stream stream{};
    stream.zalloc = zlib_alloc;
    stream.zfree = zlib_free;
    stream.opaque = Z_NULL;
    return stream;
}

// zlib counts in 32 bits; feed it at most this much per call.
constexpr std::size_t zlib_chunk = std::size_t{1} << 30;

constexpr std::array<std::uint8_t, 10> fixed_header{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};

enum : std::uint8_t { FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10, FRESERVED = 0xE0 };

// Moves past a zero-terminated field; false when no terminator follows.
bool skip_zero_terminated(std::span<const std::uint8_t> data, std::size_t& at)
{
    for (; at < data.size(); ++at) {
        if (data[at] == 0) {
            ++at;
            return true;
        }
    }
    return false;
}

// The offset of the DEFLATE data after the member header.
Result<std::size_t, IoError> read_member_header(std::span<const std::uint8_t> data)
{
    const auto invalid = fail(gzip_error(GzipFailure::InvalidHeader));
    if (data.size() < 10 || data[0] != 0x1F || data[1] != 0x8B || data[2] != 8 || (data[3] & FRESERVED) != 0)
        return invalid;
    const std::uint8_t flags = data[3];
    std::size_t at = 10;
    if (flags & FEXTRA) {
        if (data.size() - at < 2)
            return invalid;
        const std::size_t extra = load_le<std::uint16_t>(data.subspan(at));
        at += 2;
        if (data.size() - at < extra)
            return invalid;
        at += extra;
    }
    if ((flags & FNAME) && !skip_zero_terminated(data, at))
        return invalid;
    if ((flags & FCOMMENT) && !skip_zero_terminated(data, at))
        return invalid;
    if (flags & FHCRC) {
        if (data.size() - at < 2)
            return invalid;
        const auto expected = load_le<std::uint16_t>(data.subspan(at));
        if ((crc32_z(0, data.data(), at) & 0xFFFF) != expected)
            return invalid;
        at += 2;
    }
    return at;
}

// Inflates raw DEFLATE data; the output limit is checked before the output grows. Returns the number of input bytes the DEFLATE data took.
Result<std::size_t, IoError> inflate_raw(std::span<const std::uint8_t> input, SecretBytes& out)
{
    z_stream stream = wiping_stream();
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        panic("zlib could not start inflating");
    struct End {
        z_stream* stream;
        ~End() { inflateEnd(stream); }
    } end{&stream};
    std::array<std::uint8_t, 8192> scratch;
    struct Wipe {
        std::array<std::uint8_t, 8192>& scratch;
        ~Wipe() { secure_wipe(scratch.data(), scratch.size()); }
    } wipe{scratch};

    // Output goes straight into the buffer's spare capacity (sized from the trailer's hint);
    // once that is full, through the scratch block, the buffer growing as it must.
    std::size_t fed = 0;
    for (;;) {
        if (stream.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min(zlib_chunk, input.size() - fed);
            stream.next_in = const_cast<Bytef*>(input.data() + fed);
            stream.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        const std::span<std::uint8_t> spare = out.spare();
        const bool in_place = !spare.empty();
        // One byte more than the limit allows, so that going over it shows.
        const std::size_t allowed = GZipCompression::max_inflated_size - out.size() + 1;
        const std::size_t room = in_place ? std::min({spare.size(), allowed, zlib_chunk}) : scratch.size();
        stream.next_out = in_place ? spare.data() : scratch.data();
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_MEM_ERROR)
            panic("out of memory while inflating");
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR)
            return fail(gzip_error(GzipFailure::CorruptDeflate));
        const std::size_t produced = room - stream.avail_out;
        if (produced > GZipCompression::max_inflated_size - out.size())
            return fail(too_large_error());
        if (in_place)
            out.commit(produced);
        else
            out.extend(std::span<const std::uint8_t>(scratch.data(), produced));
        if (status == Z_STREAM_END)
            return fed - stream.avail_in;
        // Room left in the output and no input left: the data stops inside the stream.
        if (stream.avail_out != 0 && stream.avail_in == 0 && fed == input.size())
            return fail(gzip_error(GzipFailure::IncompleteDeflate));
    }
}

// Deflates into the buffer, which already holds the header. Compressed XML is a small part of its
// input, so the buffer starts at a quarter of the input and doubles when that is not enough.
void deflate_raw(std::span<const std::uint8_t> input, SecretBytes& out)
{
    z_stream stream = wiping_stream();
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        panic("zlib could not start deflating");
    out.reserve(out.size() + input.size() / 4 + 4096);

    std::size_t fed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min(zlib_chunk, input.size() - fed);
            stream.next_in = const_cast<Bytef*>(input.data() + fed);
            stream.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        if (out.size() == out.capacity())
            out.reserve(2 * out.capacity());
        const std::span<std::uint8_t> spare = out.spare();
        const std::size_t room = std::min(zlib_chunk, spare.size());
        stream.next_out = spare.data();
        stream.avail_out = static_cast<uInt>(room);
        status = deflate(&stream, fed == input.size() ? Z_FINISH : Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            panic("zlib failed while deflating");
        out.commit(room - stream.avail_out);
    }
    deflateEnd(&stream);
}

// The size the last four bytes announce, as the output's first capacity, so that it need not
// grow by copies. Only a hint: more members may follow and a file may lie, so it is capped by
// what DEFLATE can make of the input (at most 1032 bytes out per byte in) and by the limit.
std::size_t capacity_hint(std::span<const std::uint8_t> data)
{
    if (data.size() < 18)
        return 0;
    const std::uint64_t announced = load_le<std::uint32_t>(data.last(4));
    const std::uint64_t most = std::min<std::uint64_t>(std::uint64_t{data.size()} * 1032, GZipCompression::max_inflated_size);
    return static_cast<std::size_t>(std::min(announced, most));
}

}  // namespace

Result<SecretBytes, IoError> GZipCompression::compress(std::span<const std::uint8_t> data)
{
    SecretBytes out;
    out.extend(fixed_header);
    deflate_raw(data, out);
    std::array<std::uint8_t, 8> trailer{};
    store_le<std::uint32_t>(trailer, static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size())));
    store_le<std::uint32_t>(std::span(trailer).subspan(4), static_cast<std::uint32_t>(data.size()));
    out.extend(trailer);
    return out;
}

Result<SecretBytes, IoError> GZipCompression::decompress(std::span<const std::uint8_t> data)
{
    const std::size_t start = TRY(read_member_header(data));
    SecretBytes out = SecretBytes::with_capacity(capacity_hint(data));
    const std::size_t deflated = TRY(inflate_raw(data.subspan(start), out));

    // A trailer cut short cannot match either.
    const auto trailer = data.subspan(start + deflated);
    if (trailer.size() < 8)
        return fail(gzip_error(GzipFailure::ChecksumMismatch));
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, out.data(), out.size()));
    if (load_le<std::uint32_t>(trailer) != crc ||
        load_le<std::uint32_t>(trailer.subspan(4)) != static_cast<std::uint32_t>(out.size()))
        return fail(gzip_error(GzipFailure::ChecksumMismatch));
    return out;
}

}  // namespace kdbxmill
