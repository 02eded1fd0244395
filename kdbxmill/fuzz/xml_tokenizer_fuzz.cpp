// Any bytes as an XML document, read by the content scanner (with expat where it stops) and by
// expat alone, whole and from a source handing out small pieces: the same events in the same
// order and the same fault at the same place, or the same end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "format/xml_db/xml_pull_reader.hpp"
#include "util/panic.hpp"

namespace kdbxmill::xml_db {
namespace {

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

std::string transcript(XmlPullReader& reader)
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

}  // namespace
}  // namespace kdbxmill::xml_db

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kdbxmill::xml_db;
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    XmlPullReader expat_alone(document, XmlTokenizer::ExpatOnly);
    const std::string expected = transcript(expat_alone);
    XmlPullReader scanner(document, XmlTokenizer::Scanner);
    if (transcript(scanner) != expected)
        kdbxmill::panic("the scanner and expat read a document differently");
    PieceSource source(document, 1 + size % 13);
    XmlPullReader scanner_in_pieces(source, XmlTokenizer::Scanner);
    if (transcript(scanner_in_pieces) != expected)
        kdbxmill::panic("the scanner reads a document in pieces differently from expat");
    return 0;
}
