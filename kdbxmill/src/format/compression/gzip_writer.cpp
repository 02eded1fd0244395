// Writing gzip members. DEFLATE is most of a save's time, so the input is cut into chunks of a
// fixed size, each deflated on its own on the kept threads while the writer goes on, and the
// outputs handed on in order as they are done. A chunk takes the last 32 KiB of the one before as
// its dictionary, so little is lost at the cuts, and ends with a sync flush, which leaves the
// stream at a byte boundary: the pieces are one DEFLATE stream that any inflater reads, and the
// member's CRC-32 is the chunks' own combined. The output depends on the input alone, never on
// how the threads ran.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "format/compression/compression.hpp"
#include "format/compression/zlib_stream.hpp"
#include "util/endian.hpp"
#include "util/kept_threads.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

constexpr std::size_t chunk_size = std::size_t{256} << 10;
constexpr std::size_t dictionary_size = std::size_t{32} << 10;

class GzipPayloadWriter;

struct Chunk final : KeptJob {
    GzipPayloadWriter* writer = nullptr;
    int level = 0;
    SecretBytes input;
    SecretBytes dictionary;  // the end of the chunk before, if any
    bool last = false;
    SecretBytes output;
    std::size_t input_size = 0;
    std::uint32_t crc = 0;
    bool done = false;  // under the writer's mutex

    void deflate_here();
    void run() override;
};

// Bytes that DEFLATE cannot shrink (attachments compressed already: scans, photos, archives)
// take as long to search as text does and gain nothing. A chunk none of whose samples shrinks at
// the fastest level is stored as it is, at the speed of a copy; a chunk with anything that
// shrinks is deflated whole. The samples depend on the input alone.
bool does_not_shrink(std::span<const std::uint8_t> input)
{
    constexpr std::size_t sample = 4096;
    constexpr std::size_t samples = 4;
    if (input.size() < samples * sample)
        return false;
    z_stream stream = zlib_stream::wiping();
    // A small window and hash: a sample is no longer than the window.
    if (deflateInit2(&stream, 1, Z_DEFLATED, -12, 2, Z_DEFAULT_STRATEGY) != Z_OK)
        panic("zlib could not start deflating");
    SecretBytes out = SecretBytes::with_capacity(deflateBound(&stream, sample) + 16);
    bool shrinks = false;
    for (std::size_t k = 0; k < samples && !shrinks; ++k) {
        const auto taken = input.subspan(k * (input.size() - sample) / (samples - 1), sample);
        deflateReset(&stream);
        stream.next_in = const_cast<std::uint8_t*>(taken.data());
        stream.avail_in = static_cast<uInt>(taken.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.capacity());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
            panic("zlib failed while deflating");
        // A thirty-second saved is where deflating starts to pay for its time.
        shrinks = stream.total_out < sample - sample / 32;
    }
    deflateEnd(&stream);
    return !shrinks;
}

void Chunk::deflate_here()
{
    z_stream stream = zlib_stream::wiping();
    const int chunk_level = does_not_shrink(input.span()) ? 0 : level;
    if (deflateInit2(&stream, chunk_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        panic("zlib could not start deflating");
    if (chunk_level != 0 && !dictionary.empty() &&
        deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
        panic("zlib refused a dictionary");
    input_size = input.size();
    // Room for the worst case at once (DEFLATE's stored blocks, and the flush's few bytes), so
    // that a chunk of random bytes never grows its output by copies; a chunk that deflated well
    // is then moved to a buffer of its own size, which is all that stays held.
    output = SecretBytes::with_capacity(deflateBound(&stream, input.size()) + 16);
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(input.size());
    for (;;) {
        if (output.size() == output.capacity())
            output.reserve(2 * output.capacity());
        const std::span<std::uint8_t> spare = output.spare();
        stream.next_out = spare.data();
        stream.avail_out = static_cast<uInt>(std::min(spare.size(), zlib_stream::max_chunk));
        const uInt room = stream.avail_out;
        const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            panic("zlib failed while deflating");
        output.commit(room - stream.avail_out);
        // A sync flush is complete once deflate leaves output room unused.
        if (last ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    deflateEnd(&stream);
    if (output.size() < output.capacity() / 2)
        output = SecretBytes(output.span());
    crc = static_cast<std::uint32_t>(crc32_z(0, input.data(), input.size()));
    dictionary.clear();
}

class GzipPayloadWriter final : public PayloadWriter {
public:
    GzipPayloadWriter(PayloadSink& sink, int level) : sink_(sink), level_(level), threads_(KeptThreads::shared())
    {
        sink_.take(SecretBytes(std::span<const std::uint8_t>(zlib_stream::fixed_header)));
    }
    // A writer dropped before its end (its producer failed) still waits for its chunks: the
    // threads write into them.
    ~GzipPayloadWriter() override
    {
        while (!in_flight_.empty())
            wait_for_oldest();
    }
    GzipPayloadWriter(const GzipPayloadWriter&) = delete;
    GzipPayloadWriter& operator=(const GzipPayloadWriter&) = delete;

    void write(std::span<const std::uint8_t> bytes) override;
    SecretBytes lend() override;
    void give_back(SecretBytes&& buffer) override;
    std::uint64_t written() const override { return size_; }
    void finish() override;

    void chunk_done(Chunk& chunk);

private:
    void submit(bool last);
    std::unique_ptr<Chunk> wait_for_oldest();
    // The oldest chunk's output handed on, once it is done.
    void join_oldest();
    SecretBytes fresh_input();

    PayloadSink& sink_;
    int level_;
    KeptThreads* threads_;
    SecretBytes filling_ = SecretBytes::with_capacity(chunk_size);
    std::size_t lent_size_ = 0;  // of filling_, when it was lent
    // Input buffers of chunks already joined, for the next ones: fresh memory each time would
    // cost a page fault every few kilobytes.
    std::vector<SecretBytes> spare_inputs_;
    SecretBytes dictionary_;  // for the next chunk
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;

    std::mutex mutex_;
    std::condition_variable chunk_done_;
    std::deque<std::unique_ptr<Chunk>> in_flight_;  // in input order
};

void Chunk::run()
{
    deflate_here();
    writer->chunk_done(*this);
}

// Notified under the lock: once the writer sees its last chunk done it may end and take the
// condition variable with it, so the thread must be through with it by then.
void GzipPayloadWriter::chunk_done(Chunk& chunk)
{
    std::lock_guard lock(mutex_);
    chunk.done = true;
    chunk_done_.notify_all();
}

void GzipPayloadWriter::write(std::span<const std::uint8_t> bytes)
{
    size_ += bytes.size();
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), chunk_size - filling_.size());
        filling_.extend(bytes.first(n));
        bytes = bytes.subspan(n);
        if (filling_.size() == chunk_size)
            submit(false);
    }
}

SecretBytes GzipPayloadWriter::lend()
{
    lent_size_ = filling_.size();
    return std::move(filling_);
}

void GzipPayloadWriter::give_back(SecretBytes&& buffer)
{
    if (buffer.capacity() != chunk_size || buffer.size() < lent_size_)
        panic("GzipPayloadWriter: a lent buffer came back changed");
    size_ += buffer.size() - lent_size_;
    filling_ = std::move(buffer);
    if (filling_.size() == chunk_size)
        submit(false);
}

SecretBytes GzipPayloadWriter::fresh_input()
{
    if (spare_inputs_.empty())
        return SecretBytes::with_capacity(chunk_size);
    SecretBytes input = std::move(spare_inputs_.back());
    spare_inputs_.pop_back();
    return input;
}

void GzipPayloadWriter::submit(bool last)
{
    auto chunk = std::make_unique<Chunk>();
    chunk->writer = this;
    chunk->level = level_;
    chunk->last = last;
    chunk->input = std::move(filling_);
    chunk->dictionary = std::move(dictionary_);
    if (!last) {
        filling_ = fresh_input();
        dictionary_ = SecretBytes(chunk->input.span().last(dictionary_size));
    }
    Chunk& posted = *chunk;
    {
        std::lock_guard lock(mutex_);
        in_flight_.push_back(std::move(chunk));
    }
    if (threads_ != nullptr)
        threads_->post(posted);
    else
        posted.run();
    // A chunk for each thread and two waiting keep the threads busy and the memory small.
    const std::size_t most_in_flight = threads_ == nullptr ? 0 : threads_->size() + 2;
    while (in_flight_.size() > most_in_flight)
        join_oldest();
}

std::unique_ptr<Chunk> GzipPayloadWriter::wait_for_oldest()
{
    Chunk& oldest = *in_flight_.front();
    // Not started yet (the threads are busy, with this save's chunks or another's): it is
    // deflated here rather than waited for.
    if (threads_ != nullptr && threads_->take_back(oldest))
        oldest.run();
    std::unique_lock lock(mutex_);
    chunk_done_.wait(lock, [&] { return oldest.done; });
    std::unique_ptr<Chunk> chunk = std::move(in_flight_.front());
    in_flight_.pop_front();
    return chunk;
}

void GzipPayloadWriter::join_oldest()
{
    const std::unique_ptr<Chunk> chunk = wait_for_oldest();
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, chunk->crc, static_cast<z_off_t>(chunk->input_size)));
    chunk->input.resize(0);
    if (chunk->input.capacity() == chunk_size)
        spare_inputs_.push_back(std::move(chunk->input));
    sink_.take(std::move(chunk->output));
}

void GzipPayloadWriter::finish()
{
    submit(true);
    while (!in_flight_.empty())
        join_oldest();
    spare_inputs_.clear();
    std::array<std::uint8_t, 8> trailer{};
    store_le<std::uint32_t>(trailer, crc_);
    store_le<std::uint32_t>(std::span(trailer).subspan(4), static_cast<std::uint32_t>(size_));
    sink_.take(SecretBytes(std::span<const std::uint8_t>(trailer)));
}

}  // namespace

std::unique_ptr<PayloadWriter> GZipCompression::writer(PayloadSink& sink, int level)
{
    return std::make_unique<GzipPayloadWriter>(sink, level);
}

}  // namespace kdbxmill
