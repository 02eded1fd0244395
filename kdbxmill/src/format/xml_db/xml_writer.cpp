/*
 * Writes an XML document piece by piece, escaping values and tracking the open elements. A start
 * tag stays unclosed until content arrives, so attributes can still be added and an element
 * without content ends in "/>". When piece_ is full it is either set aside in full_pieces_ or
 * handed to the sink and replaced. Malformed UTF-8 is remembered in fault_ and comes out only from
 * the finish functions, whereas calls out of order panic at once.
 */
#include "format/xml_db/xml_writer.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "util/base64.hpp"
#include "util/panic.hpp"
#include "util/utf8.hpp"

namespace kdbxmill::xml_db {

namespace {

// XML 1.0 allows no other characters below 0x20, not even as references, so these are dropped
// instead of escaped.
constexpr bool is_forbidden_control(unsigned char c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// U+FFFE and U+FFFF, encoded EF BF BE and EF BF BF.
bool is_forbidden_noncharacter(std::string_view sequence)
{
    return sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF";
}

// An empty result means the character needs no escape. A parser turns a bare carriage return into
// a line feed, and a bare tab or line feed in an attribute into a space; the references keep them
// as they were.
constexpr std::string_view escape_of(char c, bool in_attribute)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\r': return "&#13;";
    case '"': return in_attribute ? "&quot;" : "";
    case '\t': return in_attribute ? "&#9;" : "";
    case '\n': return in_attribute ? "&#10;" : "";
    default: return "";
    }
}

// The ASCII bytes written as they are, in text [0] and in attribute values [1].
constexpr auto plain_bytes = [] {
    // Entries from 0x80 up stay false, which sends those bytes to the UTF-8 check in put_escaped.
    std::array<std::array<bool, 256>, 2> plain{};
    for (int in_attribute = 0; in_attribute < 2; ++in_attribute) {
        for (int c = 0; c < 0x80; ++c) {
            const char ch = static_cast<char>(c);
            plain[in_attribute][c] = !is_forbidden_control(static_cast<unsigned char>(c)) && escape_of(ch, in_attribute != 0).empty();
        }
    }
    return plain;
}();

}  // namespace

std::string XmlWriteError::message() const
{
    return "malformed UTF-8: " + detail;
}

namespace {

// Pieces start small, so a short document takes little, and double up to this size.
constexpr std::size_t first_piece_size = 4096;
constexpr std::size_t largest_piece_size = std::size_t{1} << 20;
// A sink takes the document in pieces of this size, through one buffer.
constexpr std::size_t sink_piece_size = std::size_t{64} << 10;

}  // namespace

// The document is appended after the bytes already in prefix.
XmlWriter::XmlWriter(SecretBytes prefix) : piece_(std::move(prefix))
{
}

SecretBytes XmlSink::lend()
{
    if (spare_.capacity() == 0)
        return SecretBytes::with_capacity(sink_piece_size);
    return std::move(spare_);
}

// take() must be done with the bytes when it returns, since the same buffer is emptied here and
// lent again by the next lend().
void XmlSink::give_back(SecretBytes&& piece)
{
    take(piece.span());
    piece.resize(0);
    spare_ = std::move(piece);
}

XmlWriter::XmlWriter(XmlSink& sink) : sink_(&sink)
{
    borrow_piece();
}

void XmlWriter::borrow_piece()
{
    piece_ = sink_->lend();
    // The lent buffer may already hold bytes. Their count is kept so that hand_back leaves them
    // out of the document's size.
    lent_size_ = piece_.size();
    // A full buffer would make put_in_new_pieces hand back and borrow without end.
    if (piece_.size() == piece_.capacity())
        panic("XmlWriter: a sink lent a buffer without room");
}

void XmlWriter::hand_back()
{
    if (sink_ == nullptr)
        panic("XmlWriter: no sink to hand a piece back to");
    // No buffer is held, so there is nothing to give back.
    if (piece_.capacity() == 0)
        return;
    // Counts only what was added: a buffer lent with 16 bytes and returned with 1000 adds 984.
    written_before_ += piece_.size() - lent_size_;
    lent_size_ = 0;
    sink_->give_back(std::move(piece_));
    piece_ = SecretBytes();
}

void XmlWriter::put_in_new_pieces(std::string_view raw)
{
    while (!raw.empty()) {
        const std::size_t room = piece_.capacity() - piece_.size();
        if (room == 0 && sink_ != nullptr) {
            hand_back();
            borrow_piece();
            continue;
        }
        if (room == 0) {
            // The new piece is as large as the size so far, within the bounds: 0 gives 4096, 10000
            // gives 10000, and 3 MiB gives 1 MiB.
            const std::size_t next = std::clamp(size(), first_piece_size, largest_piece_size);
            written_before_ += piece_.size();
            if (piece_.capacity() != 0)
                full_pieces_.push_back(std::move(piece_));
            piece_ = SecretBytes::with_capacity(next);
            continue;
        }
        // A long run may be split anywhere, even inside a tag or a character, so pieces make sense
        // only when read in order.
        const std::size_t n = std::min(room, raw.size());
        piece_.extend(raw.substr(0, n));
        raw.remove_prefix(n);
    }
}

void XmlWriter::begin(std::string_view name)
{
    close_start_tag();
    put('<');
    put(name);
    // Open names lie end to end in one string, with their starts in open_. After "Root" and "Meta"
    // it holds "RootMeta" and the starts 0 and 4, so end() finds "Meta" from 4 on and cuts it off.
    open_.push_back(open_names_.size());
    open_names_.append(name);
    start_tag_open_ = true;
}

void XmlWriter::attribute(std::string_view name, std::string_view value)
{
    if (!start_tag_open_)
        panic("XmlWriter: attribute outside a start tag");
    put(' ');
    put(name);
    put("=\"");
    put_escaped(value, true);
    put('"');
}

void XmlWriter::text(std::string_view value)
{
    if (open_.empty())
        panic("XmlWriter: text outside an element");
    put_escaped(value, false);
}

void XmlWriter::base64_text(std::span<const std::uint8_t> bytes)
{
    if (open_.empty())
        panic("XmlWriter: text outside an element");
    // Returning before the start tag is closed leaves an element with no bytes as "/>".
    if (bytes.empty() || fault_)
        return;
    close_start_tag();
    const std::size_t length = base64_encoded_size(bytes.size());
    // With enough room, the text is encoded straight into the piece, and commit then counts it as
    // written.
    if (length <= piece_.capacity() - piece_.size()) {
        base64_encode_into(bytes, reinterpret_cast<char*>(piece_.spare().data()));
        piece_.commit(length);
        return;
    }
    // Across pieces, in whole groups of three bytes so that only the last part is padded.
    constexpr std::size_t part_size = 48;
    std::array<char, base64_encoded_size(part_size)> encoded;
    while (!bytes.empty()) {
        // 100 bytes go as 48, 48 and 4, giving 64, 64 and 8 characters.
        const auto part = bytes.first(std::min(part_size, bytes.size()));
        base64_encode_into(part, encoded.data());
        put(std::string_view(encoded.data(), base64_encoded_size(part.size())));
        bytes = bytes.subspan(part.size());
    }
}

void XmlWriter::end()
{
    if (open_.empty())
        panic("XmlWriter: end without an open element");
    if (start_tag_open_) {
        put("/>");
        start_tag_open_ = false;
    } else {
        put("</");
        put(std::string_view(open_names_).substr(open_.back()));
        put('>');
    }
    open_names_.resize(open_.back());
    open_.pop_back();
}

void XmlWriter::text_element(std::string_view name, std::string_view value)
{
    begin(name);
    text(value);
    end();
}

void XmlWriter::begin_record(std::string_view name)
{
    begin(name);
    // Keeps the deepest nesting reached. Each begin_record needs end_record, not end(), or the
    // depth stays too high.
    max_record_depth_ = std::max(max_record_depth_, ++record_depth_);
}

void XmlWriter::end_record()
{
    end();
    --record_depth_;
}

Result<std::vector<SecretBytes>, XmlWriteError> XmlWriter::finish_in_pieces() &&
{
    if (!open_.empty())
        panic("XmlWriter: document finished with open elements");
    // A document with a fault is dropped whole, its pieces cleared before the error is returned.
    if (fault_) {
        full_pieces_.clear();
        piece_.clear();
        return fail(std::move(*fault_));
    }
    std::vector<SecretBytes> pieces = std::move(full_pieces_);
    // An empty document still gives one piece, so the result is not an empty list.
    if (!piece_.empty() || pieces.empty())
        pieces.push_back(std::move(piece_));
    return pieces;
}

Result<void, XmlWriteError> XmlWriter::finish_to_sink() &&
{
    if (!open_.empty())
        panic("XmlWriter: document finished with open elements");
    if (sink_ == nullptr)
        panic("XmlWriter: no sink to finish to");
    // Only the current piece can be withheld here; earlier ones have already gone to the sink, so
    // its owner must discard them on an error.
    if (fault_) {
        piece_.clear();
        return fail(std::move(*fault_));
    }
    hand_back();
    return {};
}

Result<SecretBytes, XmlWriteError> XmlWriter::finish() &&
{
    return join_secret_pieces(TRY(std::move(*this).finish_in_pieces()));
}

void XmlWriter::close_start_tag()
{
    if (start_tag_open_) {
        put('>');
        start_tag_open_ = false;
    }
}

// Copies runs of plain bytes whole, breaking them where a byte is escaped or dropped. Element
// text closes the start tag only once something is written, so a text made only of dropped
// characters still leaves an empty element.
void XmlWriter::put_escaped(std::string_view value, bool in_attribute)
{
    const auto emit = [&](std::string_view piece) {
        if (piece.empty())
            return;
        if (!in_attribute)
            close_start_tag();
        put(piece);
    };
    // run marks the first byte not yet written. For "a<b" in text, the stop at 1 writes "a" and
    // "&lt;" and moves run to 2, and the last emit writes "b".
    std::size_t run = 0;
    std::size_t at = 0;
    while (at < value.size() && !fault_) {
        const auto c = static_cast<unsigned char>(value[at]);
        if (plain_bytes[in_attribute ? 1 : 0][c]) {
            ++at;
            continue;
        }
        std::size_t length = 1;
        std::string_view replacement;
        bool drop = false;
        if (c >= 0x80) {
            const Utf8Step step = utf8_step(value, at);
            if (!step.valid) {
                fault_ = XmlWriteError{
                    XmlWriteError::Kind::MalformedUtf8,
                    step.incomplete ? fmt::format("incomplete utf-8 byte sequence from index {}", at)
                                    : fmt::format("invalid utf-8 sequence of 1 bytes from index {}", at)};
                return;
            }
            length = step.length;
            drop = is_forbidden_noncharacter(value.substr(at, length));
        } else {
            drop = is_forbidden_control(c);
            replacement = escape_of(value[at], in_attribute);
        }
        // Valid multi-byte characters that are kept do not break the run; they are copied with it.
        if (drop || !replacement.empty()) {
            emit(value.substr(run, at - run));
            emit(replacement);
            run = at + length;
        }
        at += length;
    }
    emit(value.substr(run, value.size() - run));
}

}  // namespace kdbxmill::xml_db
