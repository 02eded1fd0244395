#include "support/large_gzip.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

namespace kdbxmill::testing {

namespace {

// Raw DEFLATE of the bytes from a fresh stream, so the output refers to nothing before it, ended
// by a full flush (byte-aligned, not final) or by the final block.
std::vector<std::uint8_t> deflated(std::string_view bytes, int flush)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&stream, bytes.size()) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_NE(deflate(&stream, flush), Z_STREAM_ERROR);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

// Each run's text is made at least 1 MiB long by repeating it (fewer, larger pieces), deflated once
// and repeated; the CRC-32 of the whole is combined from the pieces'.
std::vector<std::uint8_t> gzip_of_runs(const std::vector<GzipRun>& runs)
{
    std::vector<std::uint8_t> member{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF};
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t size = 0;
    const auto append = [&](const std::string& piece, std::size_t times) {
        if (piece.empty() || times == 0)
            return;
        const auto compressed = deflated(piece, Z_FULL_FLUSH);
        const uLong piece_crc = crc32_z(0, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
        for (std::size_t i = 0; i < times; ++i) {
            member.insert(member.end(), compressed.begin(), compressed.end());
            crc = crc32_combine(crc, piece_crc, static_cast<z_off_t>(piece.size()));
        }
        size += std::uint64_t{piece.size()} * times;
    };
    for (const GzipRun& run : runs) {
        if (run.text.empty())
            continue;
        const std::size_t per_piece = std::max<std::size_t>(1, (1 << 20) / run.text.size());
        std::string piece;
        for (std::size_t i = 0; i < std::min(per_piece, run.repeat); ++i)
            piece += run.text;
        const std::size_t whole = run.repeat / per_piece;
        append(piece, whole);
        std::string rest;
        for (std::size_t i = whole * per_piece; i < run.repeat; ++i)
            rest += run.text;
        append(rest, 1);
    }
    const auto last = deflated({}, Z_FINISH);
    member.insert(member.end(), last.begin(), last.end());
    for (const std::uint32_t word : {static_cast<std::uint32_t>(crc), static_cast<std::uint32_t>(size)})
        for (int shift = 0; shift < 32; shift += 8)
            member.push_back(static_cast<std::uint8_t>(word >> shift));
    return member;
}

std::vector<std::uint8_t> gzip_of_zeros(std::size_t n)
{
    return gzip_of_runs({{std::string(1, '\0'), n}});
}

}  // namespace kdbxmill::testing
