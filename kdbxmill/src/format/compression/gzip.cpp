// Reading gzip members (RFC 1952) around zlib's raw DEFLATE. The framing is ours so that every
// failure has our own text.

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>
#include <zlib.h>

#include "format/compression/compression.hpp"
#include "format/compression/zlib_stream.hpp"
#include "util/endian.hpp"
#include "util/panic.hpp"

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

// Inflates the DEFLATE data after a member header as it is read, checking the limit before any
// byte over it is handed out, and the CRC-32 and length once the data ends. After a fault no
// more bytes come.
class GzipPayloadReader final : public PayloadReader {
public:
    // data: the whole input; deflate_start: where the DEFLATE data begins after the header.
    GzipPayloadReader(std::span<const std::uint8_t> data, std::size_t deflate_start, std::uint64_t allowance)
        : input_(data.subspan(deflate_start)), deflate_start_(deflate_start), data_(data), allowance_(allowance)
    {
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
            panic("zlib could not start inflating");
    }
    ~GzipPayloadReader() override { inflateEnd(&stream_); }
    GzipPayloadReader(const GzipPayloadReader&) = delete;
    GzipPayloadReader& operator=(const GzipPayloadReader&) = delete;

    std::size_t read(std::span<std::uint8_t> out) override;
    std::optional<IoError> finish() override;
    std::uint64_t inflated() const override { return produced_; }
    std::uint64_t most_left() const override { return ended_ ? 0 : allowance_ - produced_; }

private:
    void end_with(std::optional<IoError> fault)
    {
        ended_ = true;
        fault_ = std::move(fault);
    }
    void check_trailer();

    z_stream stream_ = zlib_stream::wiping();
    std::span<const std::uint8_t> input_;
    std::size_t deflate_start_;
    std::span<const std::uint8_t> data_;
    std::uint64_t allowance_;
    std::size_t fed_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t produced_ = 0;
    bool ended_ = false;
    std::optional<IoError> fault_;
};

std::size_t GzipPayloadReader::read(std::span<std::uint8_t> out)
{
    std::size_t total = 0;
    while (total < out.size() && !ended_) {
        if (stream_.avail_in == 0 && fed_ < input_.size()) {
            const std::size_t n = std::min(zlib_stream::max_chunk, input_.size() - fed_);
            stream_.next_in = const_cast<Bytef*>(input_.data() + fed_);
            stream_.avail_in = static_cast<uInt>(n);
            fed_ += n;
        }
        // One byte more than the allowance, so that going over it shows.
        const std::uint64_t allowed = allowance_ - produced_ + 1;
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>({out.size() - total, allowed, zlib_stream::max_chunk}));
        std::uint8_t* const at = out.data() + total;
        stream_.next_out = at;
        stream_.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (status == Z_MEM_ERROR)
            panic("out of memory while inflating");
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) {
            end_with(gzip_error(GzipFailure::CorruptDeflate));
            break;
        }
        const std::size_t produced = room - stream_.avail_out;
        if (produced > allowance_ - produced_) {
            secure_wipe(at, produced);
            end_with(too_large_error());
            break;
        }
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, at, produced));
        produced_ += produced;
        total += produced;
        if (status == Z_STREAM_END) {
            check_trailer();
            break;
        }
        // Room left in the output and no input left: the data stops inside the stream.
        if (stream_.avail_out != 0 && stream_.avail_in == 0 && fed_ == input_.size())
            end_with(gzip_error(GzipFailure::IncompleteDeflate));
    }
    return total;
}

// A trailer cut short cannot match either.
void GzipPayloadReader::check_trailer()
{
    const auto trailer = data_.subspan(deflate_start_ + (fed_ - stream_.avail_in));
    if (trailer.size() < 8 || load_le<std::uint32_t>(trailer) != crc_ ||
        load_le<std::uint32_t>(trailer.subspan(4)) != static_cast<std::uint32_t>(produced_))
        end_with(gzip_error(GzipFailure::ChecksumMismatch));
    else
        end_with(std::nullopt);
}

std::optional<IoError> GzipPayloadReader::finish()
{
    std::array<std::uint8_t, 8192> scratch;
    while (!ended_)
        read(scratch);
    secure_wipe(scratch.data(), scratch.size());
    return fault_;
}

// The size the last four bytes announce, as the output's first capacity, so that it need not
// grow by copies. Only a hint: more members may follow and a file may lie, so it is capped by
// what DEFLATE can make of the input (at most 1032 bytes out per byte in) and by the limit.
std::size_t capacity_hint(std::span<const std::uint8_t> data, std::uint64_t allowance)
{
    if (data.size() < 18)
        return 0;
    const std::uint64_t announced = load_le<std::uint32_t>(data.last(4));
    const std::uint64_t most = std::min<std::uint64_t>(std::uint64_t{data.size()} * 1032, allowance);
    return static_cast<std::size_t>(std::min(announced, most));
}

}  // namespace

Result<std::unique_ptr<PayloadReader>, IoError> GZipCompression::reader(std::span<const std::uint8_t> data)
{
    const std::size_t start = TRY(read_member_header(data));
    return std::make_unique<GzipPayloadReader>(data, start, allowance_);
}

// Output goes straight into the buffer's spare capacity (sized from the trailer's hint); once
// that is full, through a scratch block, so that a hint that was exact never doubles the buffer
// just to learn that the data has ended.
Result<SecretBytes, IoError> GZipCompression::decompress(std::span<const std::uint8_t> data)
{
    const auto reader = TRY(this->reader(data));
    SecretBytes out = SecretBytes::with_capacity(capacity_hint(data, allowance_));
    std::array<std::uint8_t, 8192> scratch;
    for (;;) {
        std::size_t n = 0;
        if (out.size() < out.capacity()) {
            n = reader->read(out.spare());
            out.commit(n);
        } else {
            n = reader->read(scratch);
            out.extend(std::span<const std::uint8_t>(scratch.data(), n));
        }
        if (n == 0)
            break;
    }
    secure_wipe(scratch.data(), scratch.size());
    if (auto fault = reader->finish()) {
        out.clear();
        return fail(std::move(*fault));
    }
    return out;
}

}  // namespace kdbxmill
