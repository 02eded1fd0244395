/*
 * Builds a gzip member by hand: header, raw deflate data joined from repeated chunks, and a
 * trailer whose checksum is combined from the chunks' checksums.
 */
#include "support/gzip_zeros.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

namespace kdbxmill::testing {

// A member of n zero bytes, built without compressing n bytes: one fully flushed deflate chunk of
// zeros (independent of what came before it) is repeated, then the rest and the trailer follow.
std::vector<std::uint8_t> gzip_of_zeros(std::size_t n)
{
    constexpr std::size_t chunk = 1 << 20;
    const std::vector<std::uint8_t> zeros(chunk);
    auto deflated = [&](std::size_t length, int flush) {
        z_stream stream{};
        // Negative window bits give raw deflate, as the gzip header and trailer are written
        // separately.
        EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
        // deflateBound allows for Z_FINISH; the extra bytes leave room for the flush marker.
        std::vector<std::uint8_t> out(deflateBound(&stream, length) + 64);
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(length);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        EXPECT_NE(deflate(&stream, flush), Z_STREAM_ERROR);
        out.erase(out.end() - static_cast<std::ptrdiff_t>(stream.avail_out), out.end());
        deflateEnd(&stream);
        return out;
    };
    const auto repeated = deflated(chunk, Z_FULL_FLUSH);
    // For n = 2.5 MiB the chunk is repeated twice and 524288 bytes remain. When n is a multiple of
    // the chunk, this empty piece is still needed to end the deflate stream.
    const auto last = deflated(n % chunk, Z_FINISH);

    std::vector<std::uint8_t> member{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF};
    uLong crc = crc32(0, nullptr, 0);
    const uLong chunk_crc = crc32_z(0, zeros.data(), chunk);
    for (std::size_t i = 0; i < n / chunk; ++i) {
        member.insert(member.end(), repeated.begin(), repeated.end());
        crc = crc32_combine(crc, chunk_crc, chunk);
    }
    member.insert(member.end(), last.begin(), last.end());
    crc = crc32_combine(crc, crc32_z(0, zeros.data(), n % chunk), n % chunk);
    // The trailer holds the CRC and then the length modulo 2^32, both little-endian, so the cast
    // of n may drop high bits.
    for (const std::uint32_t word : {static_cast<std::uint32_t>(crc), static_cast<std::uint32_t>(n)})
        for (int shift = 0; shift < 32; shift += 8)
            member.push_back(static_cast<std::uint8_t>(word >> shift));
    return member;
}

}  // namespace kdbxmill::testing
