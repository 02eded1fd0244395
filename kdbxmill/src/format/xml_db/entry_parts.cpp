#include "format/xml_db/entry_parts.hpp"

#include <algorithm>
#include <string>

#include "format/xml_db/xml_read_error.hpp"
#include "util/panic.hpp"

namespace kdbxmill::xml_db {

namespace {

// About 100 KiB of text a part in a typical vault: few enough parts that handing them on costs
// little, small enough that a thread is never long without one.
constexpr std::size_t versions_per_part = 128;
// A part starts in a buffer of this size, reused from part to part: fresh memory would cost a
// page fault every few kilobytes.
constexpr std::size_t part_buffer_size = std::size_t{256} << 10;
// The writer's own text between parts (group records and the like) is short.
constexpr std::size_t text_buffer_size = std::size_t{16} << 10;
constexpr std::size_t spares_kept = 8;

}  // namespace

struct EntryParts::Part final : KeptJob {
    EntryParts* owner = nullptr;
    std::vector<EntryId> entries;
    std::unique_ptr<Cipher> cipher;  // placed where the first entry's protected values begin
    int depth = 0;                   // of the records around the part
    SecretBytes buffer;
    // Once it has run:
    std::vector<SecretBytes> pieces;
    std::optional<XmlDumpError> fault;
    int deepest = 0;
    bool done = false;  // under the owner's mutex

    void run() override;
};

void EntryParts::Part::run()
{
    XmlWriter out(std::move(buffer));
    const TreeWriteContext context{*cipher, owner->context_.renumbered};
    std::string scratch;
    for (const EntryId id : entries) {
        if (auto written = write_entry(out, *EntryRef(owner->db_, id), context, scratch); !written) {
            fault = XmlDumpError::cryptography(written.error());
            break;
        }
    }
    deepest = out.max_record_depth();
    if (!fault) {
        auto finished = std::move(out).finish_in_pieces();
        if (finished)
            pieces = std::move(*finished);
        else
            fault = XmlDumpError::xml(std::move(finished).error());
    }
    owner->part_done(*this);
}

std::unique_ptr<EntryParts> EntryParts::make(XmlSink& sink, const Database& db, const TreeWriteContext& context)
{
    KeptThreads* threads = KeptThreads::shared();
    if (threads == nullptr || context.inner_cipher.at(0) == nullptr)
        return nullptr;
    return std::unique_ptr<EntryParts>(new EntryParts(sink, db, context, *threads));
}

EntryParts::EntryParts(XmlSink& sink, const Database& db, const TreeWriteContext& context, KeptThreads& threads)
    : sink_(sink), db_(db), context_(context), threads_(threads)
{
}

EntryParts::~EntryParts()
{
    for (Segment& segment : segments_) {
        if (segment.part && !threads_.take_back(*segment.part)) {
            std::unique_lock lock(mutex_);
            part_done_.wait(lock, [&] { return segment.part->done; });
        }
    }
}

void EntryParts::add(XmlWriter& out, EntryId id)
{
    if (!run_) {
        run_ = std::make_unique<Part>();
        run_->owner = this;
        run_->cipher = context_.inner_cipher.at(keystream_at_);
        run_->depth = out.record_depth();
        if (spare_parts_.empty()) {
            run_->buffer = SecretBytes::with_capacity(part_buffer_size);
        } else {
            run_->buffer = std::move(spare_parts_.back());
            spare_parts_.pop_back();
        }
    }
    const Entry& entry = *EntryRef(db_, id);
    keystream_at_ += keystream_spent(entry);
    run_versions_ += 1 + (entry.history ? entry.history->size() : 0);
    run_->entries.push_back(id);
    if (run_versions_ >= versions_per_part)
        end_run(out);
}

void EntryParts::end_run(XmlWriter& out)
{
    if (!run_)
        return;
    // The writer's text so far goes before the part.
    out.hand_back();
    Part& part = *run_;
    segments_.push_back(Segment{std::move(run_), {}});
    run_versions_ = 0;
    ++parts_waiting_;
    threads_.post(part);
    drain();
    // A part for each thread, one for this one and two waiting: the threads stay busy and the
    // parts' memory small.
    while (parts_waiting_ > threads_.size() + 3) {
        wait_for(*segments_.front().part);
        drain();
    }
}

Result<void, XmlDumpError> EntryParts::finish()
{
    if (run_)
        panic("EntryParts: a run was never ended");
    drain();
    while (!segments_.empty()) {
        wait_for(*segments_.front().part);
        drain();
    }
    if (fault_)
        return fail(std::move(*fault_));
    if (deepest_ > record_depth_limit)
        return fail(XmlDumpError::of(XmlDumpError::Kind::TooDeep));
    return {};
}

void EntryParts::wait_for(Part& part)
{
    if (threads_.take_back(part))
        part.run();
    std::unique_lock lock(mutex_);
    part_done_.wait(lock, [&] { return part.done; });
}

// Notified under the lock: once the writer sees its last part done it may end and take the
// condition variable with it, so the thread must be through with it by then.
void EntryParts::part_done(Part& part)
{
    std::lock_guard lock(mutex_);
    part.done = true;
    part_done_.notify_all();
}

void EntryParts::drain()
{
    while (!segments_.empty()) {
        Segment& front = segments_.front();
        if (front.part) {
            Part& part = *front.part;
            {
                std::lock_guard lock(mutex_);
                if (!part.done)
                    return;
            }
            if (part.fault && !fault_)
                fault_ = std::move(part.fault);
            deepest_ = std::max(deepest_, part.depth + part.deepest);
            for (SecretBytes& piece : part.pieces)
                pass_on(piece);
            --parts_waiting_;
        } else {
            for (SecretBytes& piece : front.text)
                pass_on(piece);
        }
        segments_.pop_front();
    }
}

// To the sink, unless a fault already spoiled the document; the buffer is kept for the next
// part or text when it is one of theirs.
void EntryParts::pass_on(SecretBytes& piece)
{
    if (!fault_ && !piece.empty())
        sink_.take(piece.span());
    std::vector<SecretBytes>* spares = piece.capacity() == part_buffer_size   ? &spare_parts_
                                       : piece.capacity() == text_buffer_size ? &spare_texts_
                                                                              : nullptr;
    if (spares != nullptr && spares->size() < spares_kept) {
        piece.resize(0);
        spares->push_back(std::move(piece));
    } else {
        piece.clear();
    }
}

SecretBytes EntryParts::lend()
{
    if (spare_texts_.empty())
        return SecretBytes::with_capacity(text_buffer_size);
    SecretBytes buffer = std::move(spare_texts_.back());
    spare_texts_.pop_back();
    return buffer;
}

void EntryParts::give_back(SecretBytes&& piece)
{
    if (segments_.empty()) {
        pass_on(piece);
        return;
    }
    if (segments_.back().part)
        segments_.push_back(Segment{});
    segments_.back().text.push_back(std::move(piece));
}

void EntryParts::take(std::span<const std::uint8_t> piece)
{
    give_back(SecretBytes(piece));
}

}  // namespace kdbxmill::xml_db
