/*
 * Checks gzip and pass-through compression against an independent reading or writing of the same
 * bytes. zlib's own deflate and inflate, wrapped in two helpers, stand on the other side of
 * GZipCompression, and one test also runs the gzip program. Inputs come from fixed formulas, so a
 * failure can be repeated. The streaming tests drive a writer in a set order: write, or lend and
 * give back, then finish, then join the collected pieces. What compress returns for the whole
 * input is the reference for sliced input and lent buffers. Faults are compared by exact message
 * text, so rewording one breaks a test here.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <zlib.h>

#include "format/compression/compression.hpp"
#include "support/bytes.hpp"
#include "support/large_gzip.hpp"
#include "support/process.hpp"

namespace kdbxmill {
namespace {

using testing::bytes_of;
using testing::gzip_of_zeros;
using testing::to_hex;

// A writer's output pieces, kept in order.
class CollectedPieces final : public PayloadSink {
public:
    void take(SecretBytes&& piece) override { pieces.push_back(std::move(piece)); }
    // Moves the pieces out, so it is good for one call, after the writer has finished; anything to
    // be asked of the pieces themselves, such as their count, must be asked before.
    SecretBytes joined() { return join_secret_pieces(std::move(pieces)); }

    std::vector<SecretBytes> pieces;
};

// zlib's own gzip writer, as an independent producer of members with any header fields.
std::vector<std::uint8_t> zlib_gzip(std::span<const std::uint8_t> data, gz_header* header = nullptr)
{
    z_stream stream{};
    // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of its own
    // wrapper.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Has to come after deflateInit2 and before the first deflate. zlib keeps the pointer, so the
    // header and the strings it points to must live until deflate has written them.
    if (header != nullptr)
        deflateSetHeader(&stream, header);
    // The whole member is written by a single deflate call, which returns Z_STREAM_END only if
    // everything fits; too small a buffer would fail the check below.
    std::vector<std::uint8_t> out(deflateBound(&stream, data.size()) + 256);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// zlib's own gzip reader.
std::vector<std::uint8_t> zlib_gunzip(std::span<const std::uint8_t> member)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> chunk(1 << 16);
    stream.next_in = const_cast<Bytef*>(member.data());
    stream.avail_in = static_cast<uInt>(member.size());
    int status = Z_OK;
    // Runs while inflate makes progress. A stream cut short ends the loop with an error status,
    // which the check after it reports, and Z_STREAM_END stops it after the first member, whatever
    // follows.
    while (status == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        // Only the part of the chunk filled in this turn is taken: 100000 bytes of output arrive
        // as 65536 and then 34464.
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
    }
    EXPECT_EQ(status, Z_STREAM_END);
    inflateEnd(&stream);
    return out;
}

// Gives 146890 bytes: 2000 lines of 70 fixed characters plus 6890 digits. The slicing test cuts at
// 70001 and so needs the text to be longer than that.
std::vector<std::uint8_t> sample_text()
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "<Entry><String><Key>Title</Key><Value>entry " + std::to_string(i) + "</Value></String></Entry>\n";
    return bytes_of(text);
}

TEST(GZip, CompressWritesOneMemberZlibReads)
{
    GZipCompression gzip;
    const auto data = sample_text();
    const auto member = gzip.compress(data).value();
    // Magic 1f 8b, method 8 (deflate), no flags, a zero modification time, no extra flags, and 255
    // for an unknown system. A real time here would make equal inputs compress to different bytes.
    EXPECT_EQ(to_hex(member.span().first(10)), "1f8b08000000000000ff");
    EXPECT_LT(member.size(), data.size() / 4);
    EXPECT_EQ(zlib_gunzip(member.span()), data);
    EXPECT_EQ(gzip.decompress(member.span()).value().view(), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // Fixed header and level: the same input always gives the same bytes.
    EXPECT_EQ(gzip.compress(data).value(), member);
}

// Slices compress as their concatenation would, whatever their sizes, empty ones included.
TEST(Compression, SlicesCompressAsTheirConcatenation)
{
    const auto data = sample_text();
    const std::span<const std::uint8_t> all(data);
    // Lengths 0, 1, 70000, 0 and the remaining 76889: empty slices at the start and in the middle
    // must neither end the input nor leave a trace in the output.
    const std::span<const std::uint8_t> slices[] = {all.first(0), all.first(1), all.subspan(1, 70000), all.first(0),
                                                    all.subspan(70001)};
    GZipCompression gzip;
    NoCompression none;
    EXPECT_EQ(gzip.compress(slices).value(), gzip.compress(all).value());
    EXPECT_TRUE(std::ranges::equal(none.compress(slices).value().span(), data));
    // A list that holds only empty slices must still give the complete member of an empty input,
    // not zero bytes.
    const std::span<const std::uint8_t> nothing[] = {all.first(0), all.first(0)};
    EXPECT_EQ(gzip.compress(nothing).value(), gzip.compress(std::span<const std::uint8_t>{}).value());
}

// A document of many chunks, deflated on several threads: one DEFLATE stream that zlib reads, the
// same bytes every time and however the input is sliced, and hardly larger than one zlib stream of
// the whole. Sizes around whole multiples of the chunk size try the cut at its edges.
TEST(GZip, LargeInputDeflatesInChunksAsOneStream)
{
    std::string text;
    // The multiplication scatters the numbers so that neighbouring lines differ. Some 55000 turns
    // reach 5 MiB, which keeps i * 7919 near 440 million and within int.
    for (int i = 0; text.size() < (std::size_t{5} << 20); ++i)
        text += "<Entry><String><Key>Title</Key><Value>entry " + std::to_string(i * 7919 % 100003) +
                "</Value></String><Times>" + std::to_string(i) + "</Times></Entry>\n";
    const auto all = bytes_of(text);
    // A figure of this test's own, not taken from the writer: the sizes below probe the edges of a
    // cut only as long as the two agree.
    constexpr std::size_t chunk = std::size_t{256} << 10;
    // The first three are 1048575, 1048576 and 1048577 bytes: a last chunk one byte short, exactly
    // full, and followed by a chunk of a single byte.
    for (const std::size_t size : {4 * chunk - 1, 4 * chunk, 4 * chunk + 1, all.size()}) {
        const std::span<const std::uint8_t> data = std::span(all).first(size);
        GZipCompression gzip;
        const auto member = gzip.compress(data).value();
        EXPECT_TRUE(std::ranges::equal(zlib_gunzip(member.span()), data)) << size;
        EXPECT_TRUE(std::ranges::equal(gzip.decompress(member.span()).value().span(), data)) << size;
        EXPECT_EQ(gzip.compress(data).value(), member) << size;
        // The slices end at 12345 and 274489, neither a multiple of the chunk size, so chunks have
        // to be gathered across slice borders.
        const std::span<const std::uint8_t> slices[] = {data.first(12345), data.subspan(12345, chunk),
                                                        data.subspan(12345 + chunk)};
        EXPECT_EQ(gzip.compress(slices).value(), member) << size;

        z_stream stream{};
        // Negative window bits give a raw DEFLATE stream with no header or trailer, the yardstick
        // for the size check.
        ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        const std::size_t whole = deflateBound(&stream, size);  // an upper bound, then the real size
        std::vector<std::uint8_t> out(whole);
        stream.next_in = const_cast<Bytef*>(data.data());
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
        // Allows two percent plus 64 bytes over the single stream; the constant also covers the 18
        // bytes of gzip header and trailer that the raw stream lacks. A raw stream of 500000 bytes
        // would allow a member of up to 510063.
        EXPECT_LT(member.size(), stream.total_out + stream.total_out / 50 + 64) << size;
        deflateEnd(&stream);
    }
}

// Text and random bytes across many chunks (a cut inside the random run, whose chunks DEFLATE
// stores), at the fastest, the saves' and the smallest level: one gzip member, which zlib's own
// inflater and the gzip program read back whole with a matching CRC-32 and length, and which
// arrives as more than one piece.
TEST(GZip, ChunksOfTextAndRandomBytesAreOneMemberThatZlibAndGzipRead)
{
    std::string text;
    for (int i = 0; text.size() < (std::size_t{1} << 20); ++i)
        text += "<String><Key>Notes</Key><Value>note " + std::to_string(i * 31 % 9973) + "</Value></String>";
    std::vector<std::uint8_t> data = bytes_of(text);
    // Start of a xorshift generator. It must not be zero, since zero would only ever produce
    // zeros, which compress well.
    std::uint64_t state = 88172645463325252ull;
    // 716800 random bytes start just past 1 MiB. With chunks of 256 KiB, the one from 1310720 to
    // 1572864 is random throughout, while the run's end falls inside a later chunk that goes on
    // with text.
    for (std::size_t i = 0; i < (std::size_t{700} << 10); ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data.push_back(static_cast<std::uint8_t>(state));
    }
    data.insert(data.end(), text.begin(), text.begin() + 300000);
    const auto gzip_program = testing::find_program("gzip");
    ASSERT_TRUE(gzip_program) << "gzip is not installed";
    // The process id keeps test processes running side by side from writing the same file.
    const std::string path = ::testing::TempDir() + "chunks-" + std::to_string(::getpid()) + ".gz";
    for (const int level : {1, GZipCompression::save_level, 9}) {
        SCOPED_TRACE(::testing::Message() << "level " << level);
        CollectedPieces pieces;
        {
            // The GZipCompression is a temporary that is gone after this statement, so a writer
            // must not depend on it. The sink does have to outlive the writer, hence its place
            // outside the block.
            const auto writer = GZipCompression().writer(pieces, level);
            writer->write(data);
            writer->finish();
        }
        // Counted before joined() empties the collection.
        EXPECT_GT(pieces.pieces.size(), 4u);
        const SecretBytes member = pieces.joined();
        EXPECT_EQ(to_hex(member.span().first(10)), "1f8b08000000000000ff");
        EXPECT_TRUE(std::ranges::equal(zlib_gunzip(member.span()), data));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before gzip opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(member.data()), static_cast<std::streamsize>(member.size()));
        const auto tested = testing::run_process({"gzip", "-t", path});
        EXPECT_EQ(tested.exit_code, 0) << tested.err;
        const auto listed = testing::run_process({"gzip", "-l", "-q", path});
        // The spaces on both sides keep the length from matching as part of a longer number.
        EXPECT_NE(listed.out.find(" " + std::to_string(data.size()) + " "), std::string::npos) << listed.out;
    }
    std::filesystem::remove(path);
}

// A producer that writes into the writer's own buffers: filled whole, filled in part, or given
// back untouched, after bytes written the ordinary way, the result is that of writing the same
// bytes. Several megabytes cross many chunks.
TEST(Compression, LentBuffersCompressAsWrittenBytesDo)
{
    std::string text;
    for (int i = 0; text.size() < (std::size_t{3} << 20); ++i)
        text += "<Entry><Key>Title</Key><Value>entry " + std::to_string(i * 7919 % 100003) + "</Value></Entry>";
    const auto data = bytes_of(text);
    struct Pattern {
        const char* name;
        std::size_t written_first;  // through write(), before the first lend
        std::size_t most_per_lend;  // bytes put into each lent buffer, at most its room
    };
    // The cast of -1 is the largest size_t, which as a limit means none: the room in the buffer or
    // the bytes left then decide.
    const Pattern patterns[] = {
        {"filled whole", 0, static_cast<std::size_t>(-1)},
        {"after a header", 12345, static_cast<std::size_t>(-1)},
        {"a little at a time", 100, 40000},
        {"one byte at a time for a while", 7, 1},
    };
    for (const CompressionConfig config : {CompressionConfig::GZip, CompressionConfig::None}) {
        const auto compression = compression_from_config(config);
        const SecretBytes expected = compression->compress(data).value();
        for (const Pattern& pattern : patterns) {
            CollectedPieces pieces;
            const auto out = compression->writer(pieces);
            std::span<const std::uint8_t> rest(data);
            out->write(rest.first(pattern.written_first));
            rest = rest.subspan(pattern.written_first);
            // The one-byte pattern would take millions of turns: it goes whole after a few.
            for (int turn = 0; !rest.empty(); ++turn) {
                // A lent buffer may already hold bytes written earlier; new ones go after them,
                // and the room is the capacity less what is held.
                SecretBytes buffer = out->lend();
                const std::size_t held = buffer.size();
                // A full buffer would make n zero, and the loop would never end.
                ASSERT_LT(held, buffer.capacity()) << pattern.name;
                // In the one-byte pattern, turns 0 to 999 bring the total to 7 + 1000 = 1007 bytes
                // before the limit is lifted.
                const std::size_t limit = turn < 1000 ? pattern.most_per_lend : static_cast<std::size_t>(-1);
                const std::size_t n = std::min({rest.size(), buffer.capacity() - held, limit});
                buffer.extend(rest.first(n));
                rest = rest.subspan(n);
                out->give_back(std::move(buffer));
                // The first buffer is back before the next is lent, so no two are out at once.
                if (turn % 3 == 0)
                    out->give_back(out->lend());  // lent and given back untouched
            }
            // written() counts input bytes, not compressed ones, so the figure is the same for
            // both configurations, and buffers returned untouched must add nothing to it.
            EXPECT_EQ(out->written(), data.size()) << pattern.name;
            out->finish();
            EXPECT_EQ(pieces.joined(), expected) << pattern.name;
        }
    }
}

TEST(GZip, EmptyInputRoundTrips)
{
    GZipCompression gzip;
    const auto member = gzip.compress(std::span<const std::uint8_t>{}).value();
    EXPECT_TRUE(zlib_gunzip(member.span()).empty());
    EXPECT_TRUE(gzip.decompress(member.span()).value().empty());
}

TEST(GZip, ReadsEveryOptionalHeaderField)
{
    const auto data = sample_text();
    char name[] = "payload.xml";
    char comment[] = "a comment";
    // One subfield: a two-byte identifier, its length 2 as a little-endian number, then two bytes
    // of data. The reader has to step over it to find the name.
    Bytef extra[] = {'A', 'B', 2, 0, 'x', 'y'};
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(name);
    header.comment = reinterpret_cast<Bytef*>(comment);
    header.extra = extra;
    header.extra_len = sizeof extra;
    // Asks zlib for a checksum of the header. The broken case below rests on it, as a changed time
    // is otherwise still a valid header.
    header.hcrc = 1;
    header.os = 3;
    const auto member = zlib_gzip(data, &header);
    EXPECT_EQ(GZipCompression().decompress(member).value().size(), data.size());

    auto broken = member;
    broken[4] ^= 1;  // the modification time is covered by the header CRC
    EXPECT_EQ(GZipCompression().decompress(broken).error().message(), "invalid gzip header");
}

// The gzip format lets members follow one another, and the gzip program joins their contents. Here
// reading stops at the first trailer: the result is "first", not "firstsecond", and bytes after it
// are no fault.
TEST(GZip, OnlyTheFirstMemberIsRead)
{
    GZipCompression gzip;
    auto joined = gzip.compress(bytes_of("first")).value();
    joined.extend(gzip.compress(bytes_of("second")).value().span());
    EXPECT_EQ(gzip.decompress(joined.span()).value().view(), "first");
    auto trailing = gzip.compress(bytes_of("first")).value();
    trailing.extend(std::string_view("garbage"));
    EXPECT_EQ(gzip.decompress(trailing.span()).value().view(), "first");
}

// The output buffer is first sized from the last four bytes of the input, which after the first
// member announce nothing about it; a wrong guess must only cost speed.
TEST(GZip, WrongSizeHintsStillInflateExactly)
{
    GZipCompression gzip;
    const auto data = sample_text();
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const auto member = gzip.compress(data).value();

    auto small_hint = member.clone();  // a one-byte member after it: the hint says 1
    small_hint.extend(gzip.compress(bytes_of("x")).value().span());
    // Read as a little-endian number these bytes are 2147483647, above the inflation limit, so the
    // limit must apply to what is really inflated and not to the hint.
    auto large_hint = member.clone();  // trailing bytes that read as a huge size
    large_hint.extend(std::string_view("\xff\xff\xff\x7f"));
    auto zero_hint = member.clone();
    // The explicit length is needed: without it the view would end at the first zero byte and
    // nothing would be appended.
    zero_hint.extend(std::string_view("\0\0\0\0", 4));
    for (const SecretBytes* input : {&small_hint, &large_hint, &zero_hint})
        EXPECT_EQ(gzip.decompress(input->span()).value().view(), text);
}

// Random bytes do not shrink: the compressed output outgrows its first buffer.
TEST(GZip, IncompressibleInputRoundTrips)
{
    std::vector<std::uint8_t> data(300000);
    std::uint32_t state = 12345;
    for (auto& byte : data) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods
        // and could be compressed.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    GZipCompression gzip;
    const auto member = gzip.compress(data).value();
    // Bytes that do not shrink still need block headers, the gzip header and the trailer, so the
    // member ends up larger than its input.
    EXPECT_GT(member.size(), data.size());
    EXPECT_EQ(zlib_gunzip(member.span()), data);
    EXPECT_TRUE(std::ranges::equal(gzip.decompress(member.span()).value().span(), data));
}

TEST(GZip, MalformedInputTexts)
{
    GZipCompression gzip;
    const auto good = gzip.compress(sample_text()).value();
    const std::vector<std::uint8_t> member(good.data(), good.data() + good.size());
    // Works on a copy, so each case differs from the sound member only in its own damage.
    auto changed = [&](std::size_t at, std::uint8_t value) {
        auto copy = member;
        copy[at] = value;
        return copy;
    };
    auto cut = [&](std::size_t length) { return std::vector<std::uint8_t>(member.begin(), member.begin() + length); };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> input;
        const char* text;
    };
    // The header fills offsets 0 to 9: magic, method at 2, flags at 3. DEFLATE data starts at 10,
    // where 0x07 sets the final-block bit and block type 3, which is reserved. The last eight
    // bytes are the CRC-32 and then the length, both little-endian; flipping the lowest bit of the
    // last byte turns 146890 into 16924106. Cutting three bytes leaves the CRC whole but the
    // length incomplete, which counts as a checksum fault, not as an incomplete stream.
    const Case cases[] = {
        {"empty", {}, "invalid gzip header"},
        {"short header", cut(9), "invalid gzip header"},
        {"bad magic", changed(1, 0x8C), "invalid gzip header"},
        {"not deflate", changed(2, 7), "invalid gzip header"},
        {"reserved flag", changed(3, 0x20), "invalid gzip header"},
        {"name without end", [&] {
             auto copy = changed(3, 0x08);
             // Leaves twelve bytes, so the name announced by the flag starts at offset 10 and the
             // input ends before any terminating zero.
             copy.resize(12, 'n');
             return copy;
         }(),
         "invalid gzip header"},
        {"header only", cut(10), "incomplete deflate stream"},
        {"cut inside data", cut(member.size() / 2), "incomplete deflate stream"},
        {"reserved block type", changed(10, 0x07), "corrupt deflate stream"},
        {"crc changed", changed(member.size() - 8, member[member.size() - 8] ^ 1),
         "corrupt gzip stream does not have a matching checksum"},
        {"length changed", changed(member.size() - 1, member[member.size() - 1] ^ 1),
         "corrupt gzip stream does not have a matching checksum"},
        {"trailer cut", cut(member.size() - 3), "corrupt gzip stream does not have a matching checksum"},
    };
    for (const auto& c : cases) {
        auto result = gzip.decompress(c.input);
        // Must stop the test here, since there is no error to read from a result that holds a
        // value.
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().message(), c.text) << c.what;
        // Faults of the format carry no operating system error code.
        EXPECT_EQ(result.error().os_code, 0) << c.what;
    }
}

// The limit test relies on this helper for its huge inputs, so its output is first checked with
// zlib at a small, uneven size of 3145733 bytes.
TEST(GZip, ZeroMemberHelperAgreesWithZlib)
{
    EXPECT_EQ(zlib_gunzip(gzip_of_zeros(3 * (1 << 20) + 5)), std::vector<std::uint8_t>(3 * (1 << 20) + 5));
}

TEST(GZip, InflationLimit)
{
    constexpr std::size_t limit = std::size_t{1} << 30;
    // Ties the literal to the library's constant. The message expected below spells the number out
    // too, so a new limit has to be changed in both places.
    static_assert(GZipCompression::max_inflated_size == limit);
    GZipCompression gzip;
    // The limit is inclusive: 1073741824 bytes inflate, one more is refused. The test therefore
    // needs more than a gigabyte of memory.
    const auto at_limit = gzip.decompress(gzip_of_zeros(limit));
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message();
    EXPECT_EQ(at_limit->size(), limit);

    const auto past_limit = gzip.decompress(gzip_of_zeros(limit + 1));
    ASSERT_FALSE(past_limit.has_value());
    EXPECT_EQ(past_limit.error().message(), "the database inflates past the 1073741824 bytes allowed");
}

TEST(NoCompression, CopiesBothWays)
{
    NoCompression none;
    const auto data = sample_text();
    EXPECT_EQ(to_hex(none.compress(data).value().span()), to_hex(data));
    EXPECT_EQ(to_hex(none.decompress(data).value().span()), to_hex(data));
    // Empty input is valid without compression, whereas the gzip reader rejects it for want of a
    // header.
    EXPECT_TRUE(none.decompress({}).value().empty());
}

TEST(Compression, FromConfig)
{
    const auto data = bytes_of("payload");
    // The compression object lives only for this statement, so the returned bytes must not refer
    // back to it.
    const auto none = compression_from_config(CompressionConfig::None)->compress(data).value();
    EXPECT_EQ(none.view(), "payload");
    const auto gzip = compression_from_config(CompressionConfig::GZip)->compress(data).value();
    EXPECT_EQ(zlib_gunzip(gzip.span()), data);
}

}  // namespace
}  // namespace kdbxmill
