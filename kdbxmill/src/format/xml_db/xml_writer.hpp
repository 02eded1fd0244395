#pragma once
// Our own XML writer, because the document's text forms are fixed to the byte: no declaration, no
// white space between tags, "<N/>" for an element with neither children nor text, and escaping
// that library writers do differently. The output grows in secret buffers: pieces that are never
// copied to grow, brought together once at the end.
//
// Characters that XML 1.0 forbids (U+0000 to U+0008, U+000B, U+000C, U+000E to U+001F, U+FFFE,
// U+FFFF) are left out of every text and attribute value: written, they would make a file that no
// reader can open again. Text that is not valid UTF-8 is refused and fails the whole document.

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill::xml_db {

struct XmlWriteError {
    enum class Kind { MalformedUtf8 };
    Kind kind;
    std::string detail;  // where the text broke

    // "malformed UTF-8: invalid utf-8 sequence of 1 bytes from index 3"
    std::string message() const;
};

// Where a document goes as it is written, piece after piece. The writer writes into buffers the
// sink lends it; a sink whose consumer has buffers of its own lends those, and the document is
// never copied on its way.
class XmlSink {
public:
    virtual ~XmlSink() = default;
    // The buffer to write into next. It may hold bytes already, which stay in front, and it
    // always has room; it comes back through give_back(), filled at most to its capacity.
    // By default a buffer of the sink's own, whose contents then go to take().
    virtual SecretBytes lend();
    virtual void give_back(SecretBytes&& piece);
    // A piece of the document, for the sinks that lend no buffers of their own.
    virtual void take(std::span<const std::uint8_t> piece) = 0;

private:
    SecretBytes spare_;
};

class XmlWriter {
public:
    XmlWriter() = default;
    // The document goes to the sink as it is written, never whole in memory; finish_to_sink()
    // ends it.
    explicit XmlWriter(XmlSink& sink);
    // The output starts with these bytes, written as they are (a header that must precede the
    // document in one buffer).
    explicit XmlWriter(SecretBytes prefix);

    // Opens an element; its start tag stays open for attributes until content or the end comes.
    void begin(std::string_view name);
    // Only between begin() and the element's first content.
    void attribute(std::string_view name, std::string_view value);
    // Escaped element text; a text that comes out empty writes nothing.
    void text(std::string_view value);
    // The bytes as base64 element text, encoded straight into the output; no bytes write nothing.
    void base64_text(std::span<const std::uint8_t> bytes);
    // Closes the innermost open element: "/>" when it got no content, else its end tag.
    void end();
    // <name>text</name>, or <name/> for the empty text.
    void text_element(std::string_view name, std::string_view value);

    // Elements that a reader takes as records are opened and closed through these, so that the
    // deepest nesting of records a reader will meet is known.
    void begin_record(std::string_view name);
    void end_record();
    int max_record_depth() const { return max_record_depth_; }

    // The document (after the prefix, if any) in one buffer, once every element is closed; or the
    // first fault met while writing.
    Result<SecretBytes, XmlWriteError> finish() &&;
    // The same in the pieces it was written in, for a consumer that takes them one by one and
    // so never copies the document whole.
    Result<std::vector<SecretBytes>, XmlWriteError> finish_in_pieces() &&;
    // The rest of the document to the sink; or the first fault met while writing (the sink has
    // then been given a document that must be discarded).
    Result<void, XmlWriteError> finish_to_sink() &&;
    // Bytes written so far, the prefix included.
    std::size_t size() const { return written_before_ + piece_.size() - lent_size_; }
    // The piece in hand goes back to the sink at once, and the next byte written borrows another:
    // what was written so far is the sink's, ahead of whatever the sink places after it.
    void hand_back();
    // The records open now.
    int record_depth() const { return record_depth_; }

private:
    void close_start_tag();
    void put(std::string_view raw)
    {
        if (fault_)
            return;
        if (raw.size() <= piece_.capacity() - piece_.size()) {
            std::memcpy(piece_.spare().data(), raw.data(), raw.size());
            piece_.commit(raw.size());
        } else
            put_in_new_pieces(raw);
    }
    void put(char c)
    {
        if (piece_.size() < piece_.capacity() && !fault_) {
            piece_.data()[piece_.size()] = static_cast<std::uint8_t>(c);
            piece_.commit(1);
        } else
            put(std::string_view(&c, 1));
    }
    void put_in_new_pieces(std::string_view raw);
    void borrow_piece();
    void put_escaped(std::string_view value, bool in_attribute);

    XmlSink* sink_ = nullptr;
    std::vector<SecretBytes> full_pieces_;
    SecretBytes piece_;
    std::size_t written_before_ = 0;  // in the full pieces
    std::size_t lent_size_ = 0;       // the bytes a lent piece held already
    // The names of the open elements, one after another, and where each begins.
    std::string open_names_;
    std::vector<std::size_t> open_;
    bool start_tag_open_ = false;
    int record_depth_ = 0;
    int max_record_depth_ = 0;
    std::optional<XmlWriteError> fault_;
};

}  // namespace kdbxmill::xml_db
