// Reading helpers shared by the XML reader's tests and its differential fuzz target: a source that
// hands a document out in pieces, and a transcript of every event a reader gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/xml_db/xml_pull_reader.hpp"

namespace kdbxmill::xml_db::testing {

// Hands out the document at most `piece` bytes per read, as an inflating payload does.
class PieceSource final : public PayloadReader {
public:
    PieceSource(std::string_view document, std::size_t piece) : rest_(document), piece_(piece) {}
    std::size_t read(std::span<std::uint8_t> out) override
    {
        const std::size_t n = std::min({out.size(), piece_, rest_.size()});
        std::copy_n(rest_.begin(), n, out.begin());
        rest_.remove_prefix(n);
        return n;
    }
    std::optional<IoError> finish() override { return std::nullopt; }
    std::uint64_t inflated() const override { return 0; }
    std::uint64_t most_left() const override { return rest_.size(); }

private:
    std::string_view rest_;
    std::size_t piece_;
};

// Every event of the document in one line: <name attr=value nil>, [text], </name>, and the end
// or the fault that stopped the reading.
inline std::string events_from(XmlPullReader& reader)
{
    std::string line;
    for (int guard = 0; guard < 1000000; ++guard) {
        auto event = reader.next();
        if (!event)
            return line + "fault: " + event.error().message();
        switch (event->kind) {
        case XmlEvent::Kind::Start:
            line += "<" + std::string(event->name);
            for (const XmlAttribute& a : event->attributes)
                line += " " + a.name + "=" + a.value;
            line += event->nil ? " nil>" : ">";
            break;
        case XmlEvent::Kind::End:
            line += "</" + std::string(event->name) + ">";
            break;
        case XmlEvent::Kind::Text:
            line += "[" + event->text + "]";
            break;
        case XmlEvent::Kind::Eof:
            return line + "eof";
        }
    }
    return line + "no end";
}

}  // namespace kdbxmill::xml_db::testing
