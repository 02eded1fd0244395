/*
 * Copies or inflates one archive member from its raw stream into the caller's buffer.
 * read_member_bytes picks the path by compression method, and both paths loop in the same way: ask
 * room for writable space, fill it, commit what arrived, then compare the total with the limit.
 * Because room offers one byte more than the limit allows, an oversized member shows itself by
 * filling that byte. The deflate path runs through an Inflater that lives for a single member.
 */
#include "import/archive/member_bytes.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "import/archive/zip_text.hpp"

namespace tarnwick::imports {
namespace {

constexpr std::size_t raw_chunk = 64 * 1024;

// zlib's blocks carry their size in front, so that each is wiped whole before it is freed.
constexpr std::size_t block_header = alignof(std::max_align_t);

// The request size is kept in front of the block because zlib's free hook is given only the
// address. Since the header is as wide as the strictest alignment, the address handed to zlib
// stays as aligned as malloc's own.
voidpf wiping_zalloc(voidpf, uInt items, uInt size)
{
    const std::size_t bytes = static_cast<std::size_t>(items) * size;
    auto* block = static_cast<unsigned char*>(std::malloc(bytes + block_header));
    if (block == nullptr)
        return Z_NULL;  // zlib answers Z_MEM_ERROR
    *reinterpret_cast<std::size_t*>(block) = bytes;
    return block + block_header;
}

void wiping_zfree(voidpf, voidpf address)
{
    if (address == nullptr)
        return;
    // Steps back to the address malloc returned, where the size is stored. The wipe covers the
    // header as well as zlib's part.
    auto* block = static_cast<unsigned char*>(address) - block_header;
    kdbxmill::secure_wipe(block, *reinterpret_cast<std::size_t*>(block) + block_header);
    std::free(block);
}

// Room for more bytes in `out`, never past limit + 1 in all: the spare space, grown when full.
std::span<std::uint8_t> room(kdbxmill::SecretBytes& out, std::uint64_t limit)
{
    // Needs out.size() to be at most limit + 1. Both loops return once the size passes the limit,
    // so at least one byte is left on each call; an empty span would make zip_fread return 0,
    // which read_stored takes for the end.
    const std::uint64_t most = limit + 1 - out.size();
    if (out.capacity() == out.size()) {
        // Doubles the buffer or adds one chunk, whichever is more. With no capacity yet and a
        // limit of 100, grown is 65,536 and the reservation is cut to 101.
        const std::uint64_t grown = std::max<std::uint64_t>(out.capacity() * 2, out.size() + raw_chunk);
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(grown, limit + 1)));
    }
    std::span<std::uint8_t> spare = out.spare();
    return spare.first(static_cast<std::size_t>(std::min<std::uint64_t>(spare.size(), most)));
}

kdbxmill::Result<MemberRead, std::string> read_stored(zip_file_t* raw, std::uint64_t limit, kdbxmill::SecretBytes& out)
{
    for (;;) {
        const std::span<std::uint8_t> spare = room(out, limit);
        const zip_int64_t got = zip_fread(raw, spare.data(), spare.size());
        if (got < 0)
            return kdbxmill::fail(std::string(zip_file_strerror(raw)));
        // A member of exactly limit bytes gets here: the last spare byte is offered, nothing
        // arrives, and the result is Whole.
        if (got == 0)
            return MemberRead::Whole;
        out.commit(static_cast<std::size_t>(got));
        if (out.size() > limit)
            return MemberRead::PastLimit;
    }
}

// Owns one zlib stream from construction to destruction. Copying is deleted because two owners
// would end the same zlib state twice.
class Inflater {
public:
    Inflater()
    {
        // The hooks must be in place before inflateInit2, which already allocates through them.
        stream_.zalloc = wiping_zalloc;
        stream_.zfree = wiping_zfree;
        // Negative window bits select raw deflate, the form ZIP members use, without zlib's header
        // and checksum.
        ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    }
    ~Inflater()
    {
        if (ready_)
            inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    kdbxmill::Result<MemberRead, std::string> run(zip_file_t* raw, std::uint64_t limit, kdbxmill::SecretBytes& out)
    {
        if (!ready_)
            return kdbxmill::fail(zip_error_text(ZIP_ER_ZLIB, Z_MEM_ERROR));
        kdbxmill::SecretBytes input = kdbxmill::SecretBytes::with_capacity(raw_chunk);
        bool input_ended = false;
        for (;;) {
            // Refills only when zlib has used up the buffer, since next_in points into it and an
            // earlier read would overwrite unread input. After the end is seen no more is read,
            // but inflate is still called to deliver output it holds back.
            if (stream_.avail_in == 0 && !input_ended) {
                const zip_int64_t got = zip_fread(raw, input.data(), input.capacity());
                if (got < 0)
                    return kdbxmill::fail(std::string(zip_file_strerror(raw)));
                input_ended = got == 0;
                stream_.next_in = input.data();
                stream_.avail_in = static_cast<uInt>(got);
            }
            const std::span<std::uint8_t> spare = room(out, limit);
            stream_.next_out = spare.data();
            stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(spare.size(), 1u << 30));
            const int status = inflate(&stream_, Z_NO_FLUSH);
            out.commit(spare.size() - stream_.avail_out);
            // Tested before the status, so a stream that ends exactly on byte limit + 1 still
            // counts as PastLimit.
            if (out.size() > limit)
                return MemberRead::PastLimit;
            if (status == Z_STREAM_END)
                return MemberRead::Whole;
            // Z_BUF_ERROR only means that no progress was possible. It is final when no input is
            // left or to come; otherwise the next round brings fresh input or space.
            if (status == Z_BUF_ERROR && input_ended && stream_.avail_in == 0)
                return kdbxmill::fail(zip_error_text(ZIP_ER_INCONS));  // the stream stops short
            if (status != Z_OK && status != Z_BUF_ERROR)
                return kdbxmill::fail(zip_error_text(ZIP_ER_ZLIB, status));
        }
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

kdbxmill::Result<MemberRead, std::string> read_member_bytes(zip_file_t* raw, std::int32_t method, std::uint64_t limit,
                                                            kdbxmill::SecretBytes& out)
{
    if (method == ZIP_CM_STORE)
        return read_stored(raw, limit, out);
    // The temporary Inflater is destroyed before the caller gets the result, which frees and wipes
    // zlib's window.
    if (method == ZIP_CM_DEFLATE)
        return Inflater().run(raw, limit, out);
    return kdbxmill::fail(zip_error_text(ZIP_ER_COMPNOTSUPP));
}

}  // namespace tarnwick::imports
