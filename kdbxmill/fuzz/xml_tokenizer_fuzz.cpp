// Any bytes as an XML document, read by the content scanner (with expat where it stops) and by
// expat alone, whole and from a source handing out small pieces: the same events in the same
// order and the same fault at the same place, or the same end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "../tests/support/xml_event_transcript.hpp"
#include "format/xml_db/xml_pull_reader.hpp"
#include "util/panic.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kdbxmill::xml_db;
    using testing::events_from;
    using testing::PieceSource;
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    XmlPullReader expat_alone(document, XmlTokenizer::ExpatOnly);
    const std::string expected = events_from(expat_alone);
    XmlPullReader scanner(document, XmlTokenizer::Scanner);
    if (events_from(scanner) != expected)
        kdbxmill::panic("the scanner and expat read a document differently");
    PieceSource source(document, 1 + size % 13);
    XmlPullReader scanner_in_pieces(source, XmlTokenizer::Scanner);
    if (events_from(scanner_in_pieces) != expected)
        kdbxmill::panic("the scanner reads a document in pieces differently from expat");
    return 0;
}
