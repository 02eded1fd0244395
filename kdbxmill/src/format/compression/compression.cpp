/*
 * Joins the streaming and whole-buffer forms of compression and implements the uncompressed
 * format. compress() drives whatever writer() the subclass supplies into a collecting sink, then
 * joins the pieces. The plain writer gathers input in one fixed-size buffer and moves it to the
 * sink each time it fills, with finish() sending the remainder. The plain reader walks a view of
 * the input.
 */
#include "format/compression/compression.hpp"

#include <algorithm>

#include "util/panic.hpp"

namespace kdbxmill {

namespace {

// The pieces kept, to be joined once at the end: one buffer grown as they came would be copied
// and wiped again at every doubling.
class CollectingSink final : public PayloadSink {
public:
    void take(SecretBytes&& piece) override { pieces_.push_back(std::move(piece)); }
    // Callable only on an rvalue, because joining gives up the collected pieces.
    SecretBytes joined() && { return join_secret_pieces(std::move(pieces_)); }

private:
    std::vector<SecretBytes> pieces_;
};

}  // namespace

Result<SecretBytes, IoError> Compression::compress(std::span<const std::span<const std::uint8_t>> slices)
{
    CollectingSink sink;
    {
        const auto out = writer(sink);
        for (const auto& slice : slices)
            out->write(slice);
        // Must come before joined(): the last, partly filled piece may still sit in the writer.
        out->finish();
    }
    return std::move(sink).joined();
}

namespace {

// The input handed on in pieces of a fixed size, each the buffer it was written into.
class PlainPayloadWriter final : public PayloadWriter {
public:
    explicit PlainPayloadWriter(PayloadSink& sink) : sink_(sink) {}
    void write(std::span<const std::uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            // With 262,000 bytes held and 1,000 to write, n is 144; that completes a piece of
            // 262,144, and the other 856 start the next one.
            const std::size_t n = std::min(bytes.size(), piece_size - filling_.size());
            filling_.extend(bytes.first(n));
            written_ += n;
            bytes = bytes.subspan(n);
            hand_on_if_full();
        }
    }
    SecretBytes lend() override
    {
        // Remembered so that give_back() can tell the producer's bytes from those already counted.
        lent_size_ = filling_.size();
        return std::move(filling_);
    }
    void give_back(SecretBytes&& buffer) override
    {
        // A smaller size would make the subtraction below wrap around, and another capacity would
        // break the fixed piece size.
        if (buffer.capacity() != piece_size || buffer.size() < lent_size_)
            panic("PlainPayloadWriter: a lent buffer came back changed");
        // Lent with 100 bytes and returned with 350, the buffer adds 250.
        written_ += buffer.size() - lent_size_;
        filling_ = std::move(buffer);
        hand_on_if_full();
    }
    std::uint64_t written() const override { return written_; }
    void finish() override
    {
        if (!filling_.empty())
            sink_.take(std::move(filling_));
        filling_ = SecretBytes();
    }

private:
    static constexpr std::size_t piece_size = std::size_t{256} << 10;

    void hand_on_if_full()
    {
        // Full buffers leave at once, so between calls there is room for lend() and write() never
        // computes an n of zero.
        if (filling_.size() < piece_size)
            return;
        sink_.take(std::move(filling_));
        filling_ = SecretBytes::with_capacity(piece_size);
    }

    PayloadSink& sink_;
    SecretBytes filling_ = SecretBytes::with_capacity(piece_size);
    std::size_t lent_size_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace

std::unique_ptr<PayloadWriter> NoCompression::writer(PayloadSink& sink)
{
    return std::make_unique<PlainPayloadWriter>(sink);
}

Result<SecretBytes, IoError> NoCompression::decompress(std::span<const std::uint8_t> data)
{
    return SecretBytes(data);
}

namespace {

class PlainPayloadReader final : public PayloadReader {
public:
    explicit PlainPayloadReader(std::span<const std::uint8_t> data) : rest_(data) {}

    std::size_t read(std::span<std::uint8_t> out) override
    {
        // With 4 bytes left, a request for 10 gets 4 and the next gets 0.
        const std::size_t n = std::min(out.size(), rest_.size());
        std::copy_n(rest_.begin(), n, out.begin());
        rest_ = rest_.subspan(n);
        return n;
    }
    std::optional<IoError> finish() override
    {
        // Dropping the view makes later reads return 0 and most_left() report nothing; plain data
        // has no checksum or framing to fail.
        rest_ = {};
        return std::nullopt;
    }
    std::uint64_t inflated() const override { return 0; }
    std::uint64_t most_left() const override { return rest_.size(); }

private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace

Result<std::unique_ptr<PayloadReader>, IoError> NoCompression::reader(std::span<const std::uint8_t> data)
{
    return std::make_unique<PlainPayloadReader>(data);
}

std::unique_ptr<Compression> compression_from_config(CompressionConfig config)
{
    switch (config) {
    case CompressionConfig::None:
        return std::make_unique<NoCompression>();
    case CompressionConfig::GZip:
        return std::make_unique<GZipCompression>();
    }
    panic("unknown compression");
}

}  // namespace kdbxmill
