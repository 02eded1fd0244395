#pragma once
// Payload compression: none, or one gzip member. Results are secret buffers, since both
// directions carry plaintext.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "format/database_config.hpp"
#include "util/byte_reader.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

// A decompressed payload read front to back, so that it never has to lie in memory whole. A
// fault of the compressed data (or the size limit) is met as the data is read and ends it early;
// whoever reads calls finish() afterwards, whether or not the data was read to its end, since such
// a fault explains anything that looked wrong in what was read.
class PayloadReader {
public:
    virtual ~PayloadReader() = default;
    // Copies the next bytes into `out`: all of it, unless the data ends (or a fault ends it)
    // first. Returns how many were copied; 0 only at the end.
    virtual std::size_t read(std::span<std::uint8_t> out) = 0;
    // Reads the rest, discarding it; then the first fault met anywhere in the data, if any.
    virtual std::optional<IoError> finish() = 0;
    // The bytes inflated so far; none when the data was not compressed.
    virtual std::uint64_t inflated() const = 0;
    // The most bytes that reads can still hand out: what is left of the data, or of the limit of
    // an inflating reader. A record that says it is longer cannot be, which bounds what a reader
    // of records sets aside for one.
    virtual std::uint64_t most_left() const = 0;
};

// Where a payload writer's output goes: its pieces, in order, as they are ready.
class PayloadSink {
public:
    virtual ~PayloadSink() = default;
    virtual void take(SecretBytes&& piece) = 0;
};

// The payload compressed as it is written, in pieces, so that neither its input nor its output
// ever lies in memory whole: the output goes to a sink piece by piece while the input is still
// being written. Compressing cannot fail (memory running out ends the process).
class PayloadWriter {
public:
    virtual ~PayloadWriter() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // The writer's own input buffer, lent to a producer that writes into it in place, so that
    // what it writes is never copied to get here. It may hold bytes already, which stay in front,
    // and it always has room. It comes back through give_back(), filled at most to its capacity,
    // before anything else is written.
    virtual SecretBytes lend() = 0;
    virtual void give_back(SecretBytes&& buffer) = 0;
    // The input's size so far.
    virtual std::uint64_t written() const = 0;
    // The rest of the output to the sink; nothing is written after.
    virtual void finish() = 0;
};

class Compression {
public:
    virtual ~Compression() = default;
    Result<SecretBytes, IoError> compress(std::span<const std::uint8_t> data)
    {
        const std::span<const std::uint8_t> slices[] = {data};
        return compress(slices);
    }
    // The slices one after another, compressed as one input (which never has to exist whole).
    Result<SecretBytes, IoError> compress(std::span<const std::span<const std::uint8_t>> slices);
    // The sink must outlive the writer.
    virtual std::unique_ptr<PayloadWriter> writer(PayloadSink& sink) = 0;
    virtual Result<SecretBytes, IoError> decompress(std::span<const std::uint8_t> data) = 0;
    // decompress() in pieces, with the same faults; a fault found before the first byte (a bad
    // gzip header) is returned here. The input must outlive the reader.
    virtual Result<std::unique_ptr<PayloadReader>, IoError> reader(std::span<const std::uint8_t> data) = 0;
};

// Copies in both directions, without a size limit: the input already lies in memory.
class NoCompression final : public Compression {
public:
    std::unique_ptr<PayloadWriter> writer(PayloadSink& sink) override;
    Result<SecretBytes, IoError> decompress(std::span<const std::uint8_t> data) override;
    Result<std::unique_ptr<PayloadReader>, IoError> reader(std::span<const std::uint8_t> data) override;
};

class GZipCompression final : public Compression {
public:
    // The most bytes one open inflates, its payload and the binaries of its document together.
    static constexpr std::size_t max_inflated_size = std::size_t{1} << 30;

    // Never more than `allowance` bytes come out (what an open has left of max_inflated_size);
    // more fails with the error that names max_inflated_size.
    explicit GZipCompression(std::uint64_t allowance = max_inflated_size) : allowance_(allowance) {}

    // The DEFLATE level of saves, chosen by the size and time it gives a large database's payload
    // against the other levels (deflate_level_bench prints them): the levels below it make files
    // 9 to 17 % larger to save CPU that is not on the saving thread's path, since the chunks
    // deflate on the kept threads in less time than the document takes to write; the levels above
    // it take half as long again for 4 % less.
    static constexpr int save_level = 6;

    // One member with a fixed header, the input deflated in chunks of a fixed size on the kept
    // threads while it is written: the same input always gives the same bytes.
    std::unique_ptr<PayloadWriter> writer(PayloadSink& sink) override { return writer(sink, save_level); }
    std::unique_ptr<PayloadWriter> writer(PayloadSink& sink, int level);
    // Reads the first member only; bytes after it are ignored.
    Result<SecretBytes, IoError> decompress(std::span<const std::uint8_t> data) override;
    Result<std::unique_ptr<PayloadReader>, IoError> reader(std::span<const std::uint8_t> data) override;

private:
    std::uint64_t allowance_;
};

std::unique_ptr<Compression> compression_from_config(CompressionConfig config);

}  // namespace kdbxmill
