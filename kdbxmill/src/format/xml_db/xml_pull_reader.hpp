#pragma once
// A pull reader over expat. Expat pushes its events; this adapter queues them and hands them out
// one at a time, so that record readers can look one event ahead (the runs of siblings need it)
// and so that a fault surfaces only after every event before it has been consumed: the first
// fault in document order is the one reported.
//
// What the reader delivers:
// - text merged across expat's pieces, with references resolved and line ends normalised; text
//   made only of spaces, tabs, carriage returns and line feeds is dropped;
// - only the attributes written in the start tag (defaults from a document type are not);
// - whether the start tag carries the nil attribute of the XML Schema instance namespace with the
//   value "true" or "1", the prefix bindings tracked here, since names are otherwise matched by
//   their local part without namespace processing;
// - a fault for any entity declaration, so no entity is ever expanded.
//
// Expat reads the prolog and the document element's start tag; the content is then read by a
// scanner of the plain XML that KDBX writers produce (a few times faster than expat), which hands
// the rest of the document to a fresh expat at the first byte it does not take on (a document
// type, a processing instruction, a carriage return, a malformed tag, ...). The new parser is
// first given the open start tags, so it reads on as the first one would have: the events and
// the faults, with their places, are the same as expat's alone.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "format/compression/compression.hpp"
#include "format/xml_db/xml_read_error.hpp"
#include "util/result.hpp"

namespace kdbxmill::xml_db {

struct XmlAttribute {
    std::string name;  // as written, prefix included
    std::string value;
};

struct XmlEvent {
    enum class Kind : std::uint8_t { Start, End, Text, Eof };

    Kind kind = Kind::Eof;
    // Start, End: as written, prefix included. The text lies in the reader (or is a literal), so
    // an event lives no longer than the reader that made it.
    std::string_view name;
    std::string text;                      // Text
    std::vector<XmlAttribute> attributes;  // Start, in the order written
    bool nil = false;                      // Start

    static XmlEvent tag(Kind kind, std::string_view name)
    {
        XmlEvent event;
        event.kind = kind;
        event.name = name;
        return event;
    }
    static XmlEvent of_text(std::string text)
    {
        XmlEvent event;
        event.kind = Kind::Text;
        event.text = std::move(text);
        return event;
    }

    bool is(Kind k) const { return kind == k; }
    // The name without the prefix before its first colon.
    std::string_view local_name() const;
};

// The part of a name after its first colon, or the whole name.
std::string_view local_part(std::string_view name);

// Who reads the content of the document element.
enum class XmlTokenizer : std::uint8_t {
    Scanner,    // the scanner, with expat from where it stops
    ExpatOnly,  // expat throughout, to compare the scanner with
};

class XmlPullReader {
public:
    // The document must outlive the reader; it is read in pieces.
    explicit XmlPullReader(std::string_view document, XmlTokenizer tokenizer = XmlTokenizer::Scanner);
    // The document as a payload reader delivers it, read as events are pulled: it never lies in
    // memory whole. The source must outlive the reader; whether it ended soundly is its own
    // question (PayloadReader::finish).
    explicit XmlPullReader(PayloadReader& source, XmlTokenizer tokenizer = XmlTokenizer::Scanner);
    ~XmlPullReader();
    XmlPullReader(const XmlPullReader&) = delete;
    XmlPullReader& operator=(const XmlPullReader&) = delete;

    // The next event, left in place. After the end of the document: Eof, again and again.
    Result<const XmlEvent*, XmlReadError> peek();
    Result<XmlEvent, XmlReadError> next();
    // The same into an event the caller keeps: the event's buffers and the reader's trade places
    // instead of being moved out and back, which a reader of millions of events pays for.
    Result<void, XmlReadError> next(XmlEvent& into);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace kdbxmill::xml_db
