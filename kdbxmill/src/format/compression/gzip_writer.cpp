// Writing gzip members. DEFLATE at level 6 is most of a save's time, so the input is cut into
// chunks of a fixed size, each deflated on its own by a few threads, and the outputs joined in
// order. A chunk takes the last 32 KiB of the one before as its dictionary, so little is lost at
// the cuts, and ends with a sync flush, which leaves the stream at a byte boundary: the pieces
// are one DEFLATE stream that any inflater reads. The output depends on the input alone, never on
// how the threads ran.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "format/compression/compression.hpp"
#include "format/compression/zlib_stream.hpp"
#include "util/endian.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

constexpr std::size_t chunk_size = std::size_t{256} << 10;
constexpr std::size_t dictionary_size = std::size_t{32} << 10;
constexpr unsigned most_threads = 4;

struct Chunk {
    SecretBytes input;
    SecretBytes dictionary;  // the end of the chunk before, if any
    bool last = false;
    SecretBytes output;
    std::size_t input_size = 0;
    std::uint32_t crc = 0;
    bool done = false;
};

void deflate_chunk(Chunk& chunk)
{
    z_stream stream = zlib_stream::wiping();
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        panic("zlib could not start deflating");
    if (!chunk.dictionary.empty() &&
        deflateSetDictionary(&stream, chunk.dictionary.data(), static_cast<uInt>(chunk.dictionary.size())) != Z_OK)
        panic("zlib refused a dictionary");
    chunk.input_size = chunk.input.size();
    // Documents deflate to a small part of their size; the output doubles in the rare chunk that
    // does not.
    chunk.output = SecretBytes::with_capacity(chunk.input.size() / 4 + 1024);
    stream.next_in = chunk.input.data();
    stream.avail_in = static_cast<uInt>(chunk.input.size());
    for (;;) {
        if (chunk.output.size() == chunk.output.capacity())
            chunk.output.reserve(2 * chunk.output.capacity());
        const std::span<std::uint8_t> spare = chunk.output.spare();
        stream.next_out = spare.data();
        stream.avail_out = static_cast<uInt>(std::min(spare.size(), zlib_stream::max_chunk));
        const uInt room = stream.avail_out;
        const int status = deflate(&stream, chunk.last ? Z_FINISH : Z_SYNC_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            panic("zlib failed while deflating");
        chunk.output.commit(room - stream.avail_out);
        // A sync flush is complete once deflate leaves output room unused.
        if (chunk.last ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    deflateEnd(&stream);
    chunk.crc = static_cast<std::uint32_t>(crc32_z(0, chunk.input.data(), chunk.input.size()));
    // The input buffer goes back to the writer for a later chunk.
    chunk.dictionary.clear();
}

class GzipPayloadWriter final : public PayloadWriter {
public:
    GzipPayloadWriter() { outputs_.emplace_back(std::span<const std::uint8_t>(zlib_stream::fixed_header)); }
    ~GzipPayloadWriter() override { stop_threads(); }
    GzipPayloadWriter(const GzipPayloadWriter&) = delete;
    GzipPayloadWriter& operator=(const GzipPayloadWriter&) = delete;

    void write(std::span<const std::uint8_t> bytes) override;
    SecretBytes lend() override;
    void give_back(SecretBytes&& buffer) override;
    std::uint64_t written() const override { return size_; }
    SecretBytes finish() override;

private:
    void submit(bool last);
    void start_threads();
    void stop_threads();
    void work();
    // The oldest chunk's output appended, once it is done.
    void join_oldest();
    SecretBytes fresh_input();

    SecretBytes filling_ = SecretBytes::with_capacity(chunk_size);
    std::size_t lent_size_ = 0;  // of filling_, when it was lent
    // Input buffers of chunks already joined, for the next ones: fresh memory each time would
    // cost a page fault every few kilobytes.
    std::vector<SecretBytes> spare_inputs_;
    SecretBytes dictionary_;  // for the next chunk
    // The member so far, joined once at the end: one buffer grown as it went would be copied
    // and wiped again at every doubling. Each is cut to its size, leaving its chunk's spare room.
    std::vector<SecretBytes> outputs_;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    bool threads_tried_ = false;

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable chunk_done_;
    std::deque<std::unique_ptr<Chunk>> in_flight_;  // in input order
    std::deque<Chunk*> waiting_;                    // not started yet
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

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
    chunk->last = last;
    chunk->input = std::move(filling_);
    chunk->dictionary = std::move(dictionary_);
    if (!last) {
        filling_ = fresh_input();
        dictionary_ = SecretBytes(chunk->input.span().last(dictionary_size));
    }
    if (!threads_tried_ && !last)
        start_threads();
    if (threads_.empty()) {
        deflate_chunk(*chunk);
        chunk->done = true;
        std::lock_guard lock(mutex_);
        in_flight_.push_back(std::move(chunk));
    } else {
        std::lock_guard lock(mutex_);
        waiting_.push_back(chunk.get());
        in_flight_.push_back(std::move(chunk));
        work_ready_.notify_one();
    }
    // A chunk for each thread and two waiting keep the threads busy and the memory small.
    while (in_flight_.size() > (threads_.empty() ? 1 : threads_.size() + 2))
        join_oldest();
}

void GzipPayloadWriter::join_oldest()
{
    std::unique_ptr<Chunk> chunk;
    {
        std::unique_lock lock(mutex_);
        chunk_done_.wait(lock, [&] { return in_flight_.front()->done; });
        chunk = std::move(in_flight_.front());
        in_flight_.pop_front();
    }
    outputs_.emplace_back(chunk->output.span());
    chunk->input.resize(0);
    if (chunk->input.capacity() == chunk_size)
        spare_inputs_.push_back(std::move(chunk->input));
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, chunk->crc, static_cast<z_off_t>(chunk->input_size)));
}

void GzipPayloadWriter::start_threads()
{
    threads_tried_ = true;
    const unsigned count = std::min(most_threads, std::thread::hardware_concurrency());
    if (count < 2)
        return;
    try {
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads (or none, and the chunks deflate here) give the same bytes.
    }
}

void GzipPayloadWriter::work()
{
    for (;;) {
        Chunk* chunk = nullptr;
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty())
                return;
            chunk = waiting_.front();
            waiting_.pop_front();
        }
        deflate_chunk(*chunk);
        {
            std::lock_guard lock(mutex_);
            chunk->done = true;
        }
        chunk_done_.notify_all();
    }
}

void GzipPayloadWriter::stop_threads()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}

SecretBytes GzipPayloadWriter::finish()
{
    submit(true);
    while (!in_flight_.empty())
        join_oldest();
    stop_threads();
    std::array<std::uint8_t, 8> trailer{};
    store_le<std::uint32_t>(trailer, crc_);
    store_le<std::uint32_t>(std::span(trailer).subspan(4), static_cast<std::uint32_t>(size_));
    outputs_.emplace_back(std::span<const std::uint8_t>(trailer));
    return join_secret_pieces(std::move(outputs_));
}

}  // namespace

std::unique_ptr<PayloadWriter> GZipCompression::writer()
{
    return std::make_unique<GzipPayloadWriter>();
}

}  // namespace kdbxmill
