#include "format/compression/compression.hpp"

#include <algorithm>

#include "util/panic.hpp"

namespace kdbxmill {

Result<SecretBytes, IoError> Compression::compress(std::span<const std::span<const std::uint8_t>> slices)
{
    const auto out = writer();
    for (const auto& slice : slices)
        out->write(slice);
    return out->finish();
}

namespace {

class PlainPayloadWriter final : public PayloadWriter {
public:
    void write(std::span<const std::uint8_t> bytes) override { out_.extend(bytes); }
    SecretBytes lend() override
    {
        if (out_.capacity() - out_.size() < least_room)
            out_.reserve(std::max(2 * out_.capacity(), out_.size() + least_room));
        return std::move(out_);
    }
    void give_back(SecretBytes&& buffer) override { out_ = std::move(buffer); }
    std::uint64_t written() const override { return out_.size(); }
    SecretBytes finish() override { return std::move(out_); }

private:
    static constexpr std::size_t least_room = std::size_t{64} << 10;
    SecretBytes out_;
};

}  // namespace

std::unique_ptr<PayloadWriter> NoCompression::writer()
{
    return std::make_unique<PlainPayloadWriter>();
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
        const std::size_t n = std::min(out.size(), rest_.size());
        std::copy_n(rest_.begin(), n, out.begin());
        rest_ = rest_.subspan(n);
        return n;
    }
    std::optional<IoError> finish() override
    {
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
