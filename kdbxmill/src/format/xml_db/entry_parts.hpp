#pragma once
// A saved document's entries written in parts on the kept threads while the thread that writes
// the document goes on with the rest of it: writing the entries is most of a save's time on that
// thread, and they do not depend on one another. The document is the one written on one thread,
// byte for byte: a part is a run of one group's entries whose protected values are encrypted by
// the inner stream placed where that run's values begin (the writer counts what each entry
// spends as it hands the entry on), and the writer's own text and the parts go to the sink in
// document order, each part once it is done. A part not yet started when its turn comes is
// written by the writer itself, so nobody waits on a part that no thread runs.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "db/types/database.hpp"
#include "format/xml_db/dump_error.hpp"
#include "format/xml_db/tree_to_xml.hpp"
#include "format/xml_db/xml_writer.hpp"
#include "util/kept_threads.hpp"
#include "util/secret.hpp"

namespace kdbxmill::xml_db {

// The document's writer writes into this sink (lend and give_back), which passes everything on
// to the real sink (take) in order.
class EntryParts final : public XmlSink {
public:
    // None where parts gain nothing or cannot be made: no kept threads, or an inner stream that
    // cannot be entered in its middle. The database, the context's renumbering and the sink
    // must outlive the parts.
    static std::unique_ptr<EntryParts> make(XmlSink& sink, const Database& db, const TreeWriteContext& context);
    // Waits for the parts a thread is writing; the rest are dropped.
    ~EntryParts() override;
    EntryParts(const EntryParts&) = delete;
    EntryParts& operator=(const EntryParts&) = delete;

    // The next entry of the group being written, in its place in the document; `out` is the
    // writer that writes into this sink.
    void add(XmlWriter& out, EntryId id);
    // The group's entries are all added: the run so far becomes a part.
    void end_run(XmlWriter& out);
    // Once the writer has finished to this sink: every part waited for and all of the document
    // given to the sink. The first fault of a part in document order, or TooDeep where a part's
    // records nest deeper than a reader follows.
    Result<void, XmlDumpError> finish();

    SecretBytes lend() override;
    void give_back(SecretBytes&& piece) override;
    void take(std::span<const std::uint8_t> piece) override;

    struct Part;
    void part_done(Part& part);

private:
    // A run of entries and what they were written to, or a stretch of the writer's own text.
    struct Segment {
        std::unique_ptr<Part> part;
        std::vector<SecretBytes> text;
    };

    EntryParts(XmlSink& sink, const Database& db, const TreeWriteContext& context, KeptThreads& threads);
    // The segments at the front that are ready, to the sink.
    void drain();
    void wait_for(Part& part);
    void pass_on(SecretBytes& piece);

    XmlSink& sink_;
    const Database& db_;
    const TreeWriteContext& context_;
    KeptThreads& threads_;
    std::unique_ptr<Part> run_;  // being gathered
    std::size_t run_versions_ = 0;
    std::uint64_t keystream_at_ = 0;  // where the next entry's protected values begin
    std::deque<Segment> segments_;    // not yet given to the sink, in document order
    std::size_t parts_waiting_ = 0;   // among them
    std::vector<SecretBytes> spare_texts_;
    std::vector<SecretBytes> spare_parts_;
    std::optional<XmlDumpError> fault_;
    int deepest_ = 0;

    std::mutex mutex_;
    std::condition_variable part_done_;
};

}  // namespace kdbxmill::xml_db
