#include "format/xml_db/xml_pull_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_set>

#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/hex_digit.hpp"
#include "util/panic.hpp"
#include "util/secret.hpp"
#include "util/utf8.hpp"
#include "util/wiping_alloc.hpp"

namespace kdbxmill::xml_db {

namespace {

constexpr std::string_view schema_instance_namespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::size_t chunk_size = 64 * 1024;
// Text longer than this is gathered in pieces of this size and joined once it is whole: a piece
// is large enough for the allocator to map it apart, so each goes back to the system as soon as
// it is copied, and no doubling of a huge string ever holds its text twice.
constexpr std::size_t text_piece_size = std::size_t{64} << 20;
// Expat is suspended once this many events wait, which bounds the queue.
constexpr std::size_t queue_high_water = 256;

// Expat keeps copies of the decrypted document in its buffers: every block it gives back is
// wiped first.
const XML_Memory_Handling_Suite wiping_memory{wiping_malloc, wiping_realloc, wiping_free};

// A plain loop: find_first_not_of looks each character up in the set with a call of its own,
// and most texts a document holds are the indentation between its tags.
bool is_xml_space_only(std::string_view text)
{
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

// Text standing before the document element is a syntax error to expat, but the reader reports
// it as text met where the document record was expected. Expat places such an error at the text
// or just after it; the text is what lies between the last markup and the next "<".
std::optional<std::string> text_before_document(std::string_view document, std::size_t at)
{
    if (at > document.size())
        return std::nullopt;
    std::size_t end = document.find('<', at);
    if (end == std::string_view::npos)
        end = document.size();
    const std::size_t markup_end = at == 0 ? std::string_view::npos : document.rfind('>', at - 1);
    std::size_t start = markup_end == std::string_view::npos ? 0 : markup_end + 1;
    if (start == 0 && document.substr(0, 3) == "\xEF\xBB\xBF")
        start = 3;
    if (start >= end)
        return std::nullopt;
    const std::string_view text = document.substr(start, end - start);
    if (text.find('<') != std::string_view::npos || is_xml_space_only(text) || !is_valid_utf8(text))
        return std::nullopt;
    return std::string(text);
}


// The scanner takes a piece of markup only when it lies whole in its window; a longer one goes to
// expat with the rest of the document, which applies max_markup_length to it.
constexpr std::size_t scan_markup_limit = std::size_t{1} << 20;
// What the scanner reads from a source at a time.
constexpr std::size_t scan_chunk = std::size_t{256} << 10;
// "&#x0010FFFF;" and shorter: a longer reference is left to expat.
constexpr std::size_t reference_limit = 12;
// A tag with more attributes is left to expat, whose check for a repeated name does not grow
// with the square of their number as the scanner's does.
constexpr std::size_t scan_attribute_limit = 32;

std::size_t count_line_feeds(std::string_view bytes)
{
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        count += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, feed)))));
    }
#endif
    for (; i < bytes.size(); ++i)
        count += bytes[i] == '\n' ? 1 : 0;
    return count;
}

std::size_t count_characters(std::string_view bytes)
{
    std::size_t count = 0;
    for (const char c : bytes)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// A place in the document as expat counts it, over the bytes the scanner took. Those hold no
// carriage return (the scanner leaves them to expat), so a line ends at a line feed; a column
// counts characters.
struct TextPosition {
    std::size_t line = 1;    // 1-based
    std::size_t column = 0;  // 0-based, as expat gives it

    void advance(std::string_view bytes)
    {
        const std::size_t last = bytes.rfind('\n');
        if (last == std::string_view::npos) {
            column += count_characters(bytes);
            return;
        }
        line += count_line_feeds(bytes);
        column = count_characters(bytes.substr(last + 1));
    }
};

// The ASCII characters of names: 1 for those that may start one, 2 for those that may only follow.
constexpr std::array<std::uint8_t, 256> name_bytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c)
        table[static_cast<std::size_t>(c)] = table[static_cast<std::size_t>(c - 'a' + 'A')] = 1;
    table['_'] = table[':'] = 1;
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = 2;
    table['-'] = table['.'] = 2;
    return table;
}();

bool is_name_start(unsigned char c)
{
    return name_bytes[c] == 1;
}

bool is_name_char(unsigned char c)
{
    return name_bytes[c] != 0;
}

bool is_tag_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The bytes of character data that stand for themselves and need no second look: tab, line feed
// and printable ASCII but for the starts of markup, of references and of "]]>".
constexpr std::array<bool, 256> plain_text_bytes = [] {
    std::array<bool, 256> table{};
    table['\t'] = table['\n'] = true;
    for (int c = 0x20; c < 0x80; ++c)
        table[static_cast<std::size_t>(c)] = c != '<' && c != '&' && c != ']';
    return table;
}();

// How a character beyond ASCII at text[at] stands: its length when expat takes it too, 0 when it
// does not (broken UTF-8, U+FFFE, U+FFFF), none when the text ends inside it.
std::optional<std::size_t> wide_character(std::string_view text, std::size_t at)
{
    const Utf8Step step = utf8_step(text, at);
    if (!step.valid)
        return step.incomplete ? std::nullopt : std::optional<std::size_t>(0);
    if (step.length == 3 && text[at] == '\xEF' && text[at + 1] == '\xBF' &&
        (text[at + 2] == '\xBE' || text[at + 2] == '\xBF'))
        return 0;
    return step.length;
}

// Whether every byte of a comment's text is a character expat takes as it stands.
bool is_plain_markup_text(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const auto length = wide_character(text, i).value_or(0);
            if (length == 0)
                return false;
            i += length;
        } else if (c < 0x20 && c != '\t' && c != '\n') {
            return false;
        } else {
            ++i;
        }
    }
    return true;
}

bool is_xml_character(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// A reference at the start of text ("&...;"), its character appended to out: its length; 0 for one
// the scanner leaves to expat; none when the text ends before it does.
std::optional<std::size_t> read_reference(std::string_view text, std::string& out)
{
    const std::size_t end = text.substr(0, reference_limit).find(';');
    if (end == std::string_view::npos)
        return text.size() < reference_limit ? std::nullopt : std::optional<std::size_t>(0);
    const std::string_view body = text.substr(1, end - 1);
    static constexpr std::pair<std::string_view, char> named[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''},
    };
    for (const auto& [name, character] : named) {
        if (body == name) {
            out += character;
            return end + 1;
        }
    }
    if (body.size() < 2 || body[0] != '#')
        return 0;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty())
        return 0;
    std::uint32_t code = 0;
    for (const char d : digits) {
        const int value = hex ? hex_digit_value(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
        if (value < 0)
            return 0;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
    }
    if (!is_xml_character(code))
        return 0;
    utf8_append(out, static_cast<char32_t>(code));
    return end + 1;
}

}  // namespace

std::string_view local_part(std::string_view name)
{
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view XmlEvent::local_name() const
{
    return local_part(name);
}

// The text of the element being read, as expat delivers it piece by piece.
class PendingText {
public:
    bool empty() const { return pieces_.empty() || pieces_.front().empty(); }
    void append(const char* text, std::size_t length)
    {
        append(text, length, space_only_ && is_xml_space_only(std::string_view(text, length)));
    }
    // The same from a reader that knows whether the piece is white space alone.
    void append(const char* text, std::size_t length, bool white_space_only)
    {
        space_only_ = space_only_ && white_space_only;
        if (pieces_.empty())
            pieces_.emplace_back();
        if (pieces_.back().size() + length > text_piece_size && !pieces_.back().empty()) {
            pieces_.emplace_back().reserve(std::max(text_piece_size, length));
        }
        pieces_.back().append(text, length);
    }
    // The whole text; the pending text is empty afterwards.
    std::string take()
    {
        space_only_ = true;
        if (pieces_.size() == 1) {
            std::string text = std::move(pieces_.front());
            pieces_.clear();
            return text;
        }
        std::size_t total = 0;
        for (const std::string& piece : pieces_)
            total += piece.size();
        std::string text;
        text.reserve(total);
        for (std::string& piece : pieces_) {
            text += piece;
            std::string().swap(piece);
        }
        pieces_.clear();
        return text;
    }
    bool is_space_only() const { return space_only_; }
    void clear()
    {
        pieces_.clear();
        space_only_ = true;
    }

private:
    std::vector<std::string> pieces_;
    // Whether every character appended since the text began is XML white space: known as the
    // pieces come, so that no text is scanned again when it ends.
    bool space_only_ = true;
};

// The waiting events: slots of a vector, reused once drained (the texts moved out of them keep
// no allocation), since a deque would allocate a block for every few events.
class EventQueue {
public:
    bool empty() const { return head_ == tail_; }
    std::size_t size() const { return tail_ - head_; }
    void push_back(XmlEvent event) { emplace_back() = std::move(event); }
    // A new event at the back, blank, to be built in place.
    XmlEvent& emplace_back()
    {
        if (empty())
            head_ = tail_ = 0;
        if (tail_ == events_.size()) {
            ++tail_;
            return events_.emplace_back();
        }
        XmlEvent& event = events_[tail_++];
        event.kind = XmlEvent::Kind::Eof;
        event.name = {};
        event.text.clear();
        event.attributes.clear();
        event.nil = false;
        return event;
    }
    XmlEvent& front() { return events_[head_]; }
    void pop_front() { ++head_; }

private:
    std::vector<XmlEvent> events_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
};

struct XmlPullReader::Parser {
    struct Binding {
        std::string prefix;
        bool schema_instance;
    };
    // Why the scanner stopped.
    enum class ScanStop : std::uint8_t { QueueFull, NeedMore, Handover };

    Parser(std::string_view doc, PayloadReader* from, XmlTokenizer tokenizer);
    ~Parser()
    {
        if (expat != nullptr)
            XML_ParserFree(expat);
    }

    void start_expat();
    Result<void, XmlReadError> fill();
    void step();
    void expat_step();
    void flush_text();
    // The next event, built in place by the caller, who then calls pushed().
    XmlEvent& push(XmlEvent::Kind kind, std::string_view name);
    void pushed();
    void set_fault(XmlReadError::Kind kind, std::string detail);
    void record_expat_fault();
    bool is_nil(const XmlEvent& start) const;
    void open_scope(const XmlEvent& start);
    void close_scope();
    void offer_content(std::string_view name);
    void begin_scanning();
    void scanner_step();
    ScanStop scan(std::string_view data, std::size_t& taken);
    std::size_t scan_start_tag(std::string_view tag, ScanStop& stop);
    std::size_t scan_end_tag(std::string_view tag, ScanStop& stop);
    std::size_t scan_comment(std::string_view tag, ScanStop& stop);
    std::size_t scan_text(std::string_view data, ScanStop& stop);
    std::string_view scan_bytes() const;
    void refill();
    void hand_to_expat();

    static void on_start(void* self, const XML_Char* name, const XML_Char** attributes);
    static void on_end(void* self, const XML_Char* name);
    static void on_text(void* self, const XML_Char* text, int length);
    static void on_comment(void* self, const XML_Char*);
    static void on_instruction(void* self, const XML_Char*, const XML_Char*);
    static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int);
    bool markup_length_allowed();
    static void on_entity_declaration(void* self, const XML_Char*, int, const XML_Char*, int,
                                      const XML_Char*, const XML_Char*, const XML_Char*,
                                      const XML_Char*);
    static void on_skipped_entity(void* self, const XML_Char*, int);

    XML_Parser expat = nullptr;
    // The document whole, or (with a source) what has been read of it until the document
    // element starts: all that a fault before that element may need to look at.
    std::string_view document;
    PayloadReader* source = nullptr;
    SecretBytes piece;
    SecretBytes before_element;
    // Of the document (whole) or of the source: how much has been read.
    std::size_t fed = 0;
    // How much the current expat has been given, the open tags it was started with included.
    std::size_t expat_fed = 0;
    bool fed_final = false;
    bool suspended = false;
    bool stop_requested = false;  // in the current run of expat
    bool finished = false;
    bool element_seen = false;
    EventQueue queue;
    PendingText pending_text;
    // The bytes of the markup expat had not finished when it last returned.
    std::size_t unfinished = 0;
    std::optional<XmlReadError> fault;
    std::vector<Binding> bindings;
    std::vector<std::size_t> scope_marks;
    // Every element name met, once: a document names few kinds of element millions of times.
    // The names met last sit in a small table in front, found without hashing.
    std::deque<std::string> name_texts;
    std::unordered_set<std::string_view> names;
    std::array<std::string_view, 256> recent_names{};

    // The scanner. It starts after the document element's start tag when the prolog holds no
    // document type (whose declarations could change what attributes read as).
    bool scanner_wanted = false;
    bool doctype_seen = false;
    bool scanning = false;
    bool handing_over = false;  // expat stopped at the document element's start tag
    std::size_t handover_at = 0;
    std::vector<std::string_view> open_names;
    std::vector<XmlAttribute> attributes;  // of the tag being read, before its event exists
    // With a source: the bytes read and not yet taken, from scan_at on. Without: scan_at is the
    // place in the document.
    SecretBytes scan_buffer;
    std::size_t scan_at = 0;
    bool scan_final = false;
    // How far `position` has counted, in the coordinates of scan_at.
    std::size_t counted = 0;
    TextPosition position;
    // After the scanner: what it had not taken (with a source), fed to expat before the source.
    SecretBytes replay;
    std::size_t replay_at = 0;
    // The expat that reads on after the scanner was started with the open tags: it reports
    // none of them, and its places are moved by where the scanner stopped.
    bool resumed = false;
    std::size_t suppressed_starts = 0;
    std::size_t suppressed_ends = 0;
    std::size_t prefix_length = 0;
    TextPosition resumed_at;

    std::string_view intern(std::string_view name);
};

std::string_view XmlPullReader::Parser::intern(std::string_view name)
{
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
    const std::size_t slot =
        name.empty() ? 0 : (name.size() * 31 + at(0) * 7 + at(name.size() / 2) * 5 + at(name.size() - 1)) % recent_names.size();
    if (recent_names[slot] == name)
        return recent_names[slot];
    auto known = names.find(name);
    if (known == names.end())
        known = names.insert(name_texts.emplace_back(name)).first;
    recent_names[slot] = *known;
    return *known;
}

XmlPullReader::Parser::Parser(std::string_view doc, PayloadReader* from, XmlTokenizer tokenizer)
    : document(doc), source(from), scanner_wanted(tokenizer == XmlTokenizer::Scanner)
{
    start_expat();
    XML_SetStartDoctypeDeclHandler(expat, on_doctype);
}

void XmlPullReader::Parser::start_expat()
{
    expat = XML_ParserCreate_MM("UTF-8", &wiping_memory, nullptr);
    if (expat == nullptr)
        panic("out of memory creating the XML parser");
    XML_SetUserData(expat, this);
    XML_SetElementHandler(expat, on_start, on_end);
    XML_SetCharacterDataHandler(expat, on_text);
    XML_SetCommentHandler(expat, on_comment);
    XML_SetProcessingInstructionHandler(expat, on_instruction);
    XML_SetEntityDeclHandler(expat, on_entity_declaration);
    XML_SetSkippedEntityHandler(expat, on_skipped_entity);
}

Result<void, XmlReadError> XmlPullReader::Parser::fill()
{
    while (queue.empty()) {
        if (fault)
            return fail(*fault);
        if (finished) {
            queue.push_back(XmlEvent{});
            break;
        }
        step();
    }
    return {};
}

void XmlPullReader::Parser::step()
{
    if (scanning)
        scanner_step();
    else
        expat_step();
}

void XmlPullReader::Parser::expat_step()
{
    XML_Status status;
    stop_requested = false;
    // At least as much as the unfinished markup, which expat rereads whole on every feed: its
    // rereading then costs no more than reading it once more.
    const std::size_t feed = std::max(chunk_size, unfinished);
    if (suspended) {
        status = XML_ResumeParser(expat);
    } else if (source == nullptr) {
        const std::string_view chunk = document.substr(fed, feed);
        fed += chunk.size();
        expat_fed += chunk.size();
        fed_final = fed == document.size();
        status = XML_Parse(expat, chunk.data(), static_cast<int>(chunk.size()), fed_final);
    } else {
        // Expat copies what it has not parsed, so the piece is refilled each time.
        if (piece.capacity() < feed)
            piece = SecretBytes::with_capacity(feed);
        piece.resize(0);
        if (replay_at < replay.size()) {
            const std::size_t n = std::min(feed, replay.size() - replay_at);
            piece.extend(replay.span().subspan(replay_at, n));
            replay_at += n;
            if (replay_at == replay.size()) {
                replay.clear();
                replay_at = 0;
            }
        }
        while (piece.size() < feed) {
            const std::size_t n = source->read(piece.spare().first(feed - piece.size()));
            if (n == 0)
                break;
            piece.commit(n);
        }
        fed += piece.size();
        expat_fed += piece.size();
        fed_final = piece.empty();
        if (!element_seen) {
            before_element.extend(piece.span());
            document = before_element.view();
        }
        status = XML_Parse(expat, piece.view().data(), static_cast<int>(piece.size()), fed_final);
        if (element_seen && !before_element.empty() && !handing_over) {
            before_element.clear();
            document = {};
        }
    }
    if (handing_over) {
        begin_scanning();
        return;
    }
    suspended = status == XML_STATUS_SUSPENDED;
    if (status == XML_STATUS_ERROR) {
        flush_text();
        record_expat_fault();
    } else if (status == XML_STATUS_OK && fed_final) {
        flush_text();
        finished = true;
    } else if (status == XML_STATUS_OK) {
        // Expat stands at the start of the markup it could not finish.
        const XML_Index at = XML_GetCurrentByteIndex(expat);
        unfinished = at < 0 ? 0 : expat_fed - std::min(expat_fed, static_cast<std::size_t>(at));
        if (unfinished > max_markup_length)
            set_fault(XmlReadError::Kind::MarkupTooLong, {});
    }
}

// A finished piece of markup longer than the bound (it may have come in one feed) stops the
// reading; false then.
bool XmlPullReader::Parser::markup_length_allowed()
{
    if (static_cast<std::size_t>(XML_GetCurrentByteCount(expat)) <= max_markup_length)
        return true;
    set_fault(XmlReadError::Kind::MarkupTooLong, {});
    XML_StopParser(expat, XML_FALSE);
    return false;
}

void XmlPullReader::Parser::flush_text()
{
    if (!pending_text.empty() && !pending_text.is_space_only()) {
        XmlEvent& event = queue.emplace_back();
        event.kind = XmlEvent::Kind::Text;
        event.text = pending_text.take();
    }
    pending_text.clear();
}

XmlEvent& XmlPullReader::Parser::push(XmlEvent::Kind kind, std::string_view name)
{
    flush_text();
    XmlEvent& event = queue.emplace_back();
    event.kind = kind;
    event.name = name;
    return event;
}

void XmlPullReader::Parser::pushed()
{
    if (queue.size() >= queue_high_water && !stop_requested && !fault) {
        stop_requested = true;
        XML_StopParser(expat, XML_TRUE);
    }
}

void XmlPullReader::Parser::set_fault(XmlReadError::Kind kind, std::string detail)
{
    if (fault)
        return;
    XmlReadError error = XmlReadError::of(kind, std::move(detail));
    error.line = XML_GetCurrentLineNumber(expat);
    std::size_t column = XML_GetCurrentColumnNumber(expat);
    if (resumed) {
        // The open tags expat was started with stand on a line of their own before the rest.
        if (error.line == 1)
            column = resumed_at.column + (column - std::min(column, prefix_length));
        error.line += resumed_at.line - 1;
    }
    error.column = column + 1;
    fault = std::move(error);
}

void XmlPullReader::Parser::record_expat_fault()
{
    if (fault)
        return;  // a fault of our own stopped the parser
    const XML_Error code = XML_GetErrorCode(expat);
    if (!element_seen && code == XML_ERROR_NO_ELEMENTS) {
        finished = true;  // a document without elements: the reader meets its end
        return;
    }
    if (!element_seen && (code == XML_ERROR_SYNTAX || code == XML_ERROR_INVALID_TOKEN)) {
        const XML_Index index = XML_GetCurrentByteIndex(expat);
        if (index >= 0) {
            if (auto text = text_before_document(document, static_cast<std::size_t>(index)))
                queue.push_back(XmlEvent::of_text(std::move(*text)));
        }
    }
    set_fault(XmlReadError::Kind::Syntax, XML_ErrorString(code));
}

bool XmlPullReader::Parser::is_nil(const XmlEvent& start) const
{
    for (const XmlAttribute& attribute : start.attributes) {
        const std::size_t colon = attribute.name.find(':');
        if (colon == std::string::npos || attribute.name.substr(colon + 1) != "nil")
            continue;
        if (attribute.value != "true" && attribute.value != "1")
            continue;
        const std::string_view prefix = std::string_view(attribute.name).substr(0, colon);
        for (auto binding = bindings.rbegin(); binding != bindings.rend(); ++binding) {
            if (binding->prefix == prefix) {
                if (binding->schema_instance)
                    return true;
                break;
            }
        }
    }
    return false;
}

void XmlPullReader::Parser::open_scope(const XmlEvent& start)
{
    static constexpr std::string_view declaration = "xmlns:";
    scope_marks.push_back(bindings.size());
    for (const XmlAttribute& attribute : start.attributes) {
        if (attribute.name.starts_with(declaration))
            bindings.push_back(Binding{attribute.name.substr(declaration.size()),
                                       attribute.value == schema_instance_namespace});
    }
}

void XmlPullReader::Parser::close_scope()
{
    bindings.resize(scope_marks.back());
    scope_marks.pop_back();
}

void XmlPullReader::Parser::on_start(void* self, const XML_Char* name, const XML_Char** attributes)
{
    auto& parser = *static_cast<Parser*>(self);
    if (parser.suppressed_starts > 0) {
        --parser.suppressed_starts;
        return;
    }
    if (!parser.markup_length_allowed())
        return;
    const bool first = !parser.element_seen;
    parser.element_seen = true;
    const std::string_view interned = parser.intern(name);
    XmlEvent& event = parser.push(XmlEvent::Kind::Start, interned);
    const int specified = XML_GetSpecifiedAttributeCount(parser.expat);
    for (int i = 0; i + 1 < specified; i += 2)
        event.attributes.push_back(XmlAttribute{attributes[i], attributes[i + 1]});
    parser.open_scope(event);
    event.nil = parser.is_nil(event);
    if (first && parser.scanner_wanted && !parser.doctype_seen)
        parser.offer_content(interned);
    if (!parser.handing_over)
        parser.pushed();
}

// The document element has started: the scanner takes its content, unless the start tag is an
// empty-element tag (expat reports its end with it) or holds a carriage return (which the
// scanner's count of lines leaves out).
void XmlPullReader::Parser::offer_content(std::string_view name)
{
    const XML_Index index = XML_GetCurrentByteIndex(expat);
    const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(expat));
    if (index < 0 || static_cast<std::size_t>(index) + count > document.size())
        return;
    const std::string_view tag = document.substr(static_cast<std::size_t>(index), count);
    if (tag.size() < 2 || tag.back() != '>' || tag[tag.size() - 2] == '/' || tag.find('\r') != std::string_view::npos)
        return;
    position = TextPosition{static_cast<std::size_t>(XML_GetCurrentLineNumber(expat)),
                            static_cast<std::size_t>(XML_GetCurrentColumnNumber(expat))};
    position.advance(tag);
    handover_at = static_cast<std::size_t>(index) + count;
    open_names.push_back(name);
    handing_over = true;
    XML_StopParser(expat, XML_FALSE);
}

void XmlPullReader::Parser::on_comment(void* self, const XML_Char*)
{
    static_cast<Parser*>(self)->markup_length_allowed();
}

void XmlPullReader::Parser::on_instruction(void* self, const XML_Char*, const XML_Char*)
{
    static_cast<Parser*>(self)->markup_length_allowed();
}

void XmlPullReader::Parser::on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<Parser*>(self)->doctype_seen = true;
}

void XmlPullReader::Parser::on_end(void* self, const XML_Char* name)
{
    auto& parser = *static_cast<Parser*>(self);
    if (parser.suppressed_ends > 0) {
        --parser.suppressed_ends;
        return;
    }
    parser.close_scope();
    parser.push(XmlEvent::Kind::End, parser.intern(name));
    parser.pushed();
}

void XmlPullReader::Parser::on_text(void* self, const XML_Char* text, int length)
{
    static_cast<Parser*>(self)->pending_text.append(text, static_cast<std::size_t>(length));
}

void XmlPullReader::Parser::on_entity_declaration(void* self, const XML_Char*, int,
                                                  const XML_Char*, int, const XML_Char*,
                                                  const XML_Char*, const XML_Char*,
                                                  const XML_Char*)
{
    auto& parser = *static_cast<Parser*>(self);
    parser.set_fault(XmlReadError::Kind::EntityDeclaration, {});
    XML_StopParser(parser.expat, XML_FALSE);
}

// Reached for a reference to an undeclared entity in a document with an external document type,
// which expat would let pass; such references are errors here like any other.
void XmlPullReader::Parser::on_skipped_entity(void* self, const XML_Char*, int)
{
    auto& parser = *static_cast<Parser*>(self);
    parser.set_fault(XmlReadError::Kind::Syntax, XML_ErrorString(XML_ERROR_UNDEFINED_ENTITY));
    XML_StopParser(parser.expat, XML_FALSE);
}

void XmlPullReader::Parser::begin_scanning()
{
    handing_over = false;
    scanning = true;
    if (source == nullptr) {
        scan_at = counted = handover_at;
        scan_final = true;
    } else {
        // The piece expat was given holds the start tag's end.
        const std::size_t piece_start = fed - piece.size();
        scan_buffer = SecretBytes::with_capacity(2 * scan_chunk);
        scan_buffer.extend(piece.span().subspan(handover_at - piece_start));
        piece.clear();
        before_element.clear();
        document = {};
        scan_at = counted = 0;
        scan_final = false;
    }
    XML_ParserFree(expat);
    expat = nullptr;
}

std::string_view XmlPullReader::Parser::scan_bytes() const
{
    return source == nullptr ? document.substr(scan_at) : scan_buffer.view().substr(scan_at);
}

void XmlPullReader::Parser::scanner_step()
{
    std::size_t taken = 0;
    const ScanStop stop = scan(scan_bytes(), taken);
    scan_at += taken;
    if (stop == ScanStop::NeedMore)
        refill();
    else if (stop == ScanStop::Handover)
        hand_to_expat();
}

// Drops what the scanner took and reads on; at the source's end the scanner knows it has it all.
void XmlPullReader::Parser::refill()
{
    position.advance(scan_buffer.view().substr(counted, scan_at - counted));
    const std::size_t rest = scan_buffer.size() - scan_at;
    std::memmove(scan_buffer.data(), scan_buffer.data() + scan_at, rest);
    scan_buffer.resize(rest);
    scan_at = counted = 0;
    scan_buffer.reserve(rest + scan_chunk);
    std::size_t read = 0;
    while (read < scan_chunk) {
        const std::size_t n = source->read(scan_buffer.spare().first(scan_chunk - read));
        if (n == 0) {
            scan_final = true;
            break;
        }
        scan_buffer.commit(n);
        read += n;
    }
}

// Expat reads the rest, from the first byte the scanner did not take, after the start tags of
// the elements open there (or an element of its own, once the document element has ended).
void XmlPullReader::Parser::hand_to_expat()
{
    const std::string_view rest = scan_bytes();
    position.advance((source == nullptr ? document : scan_buffer.view()).substr(counted, scan_at - counted));
    scanning = false;
    start_expat();
    resumed = true;
    resumed_at = position;
    std::string prefix;
    if (open_names.empty()) {
        prefix = "<r/>";
        suppressed_starts = suppressed_ends = 1;
    } else {
        for (const std::string_view name : open_names) {
            prefix += '<';
            prefix += name;
            prefix += '>';
        }
        suppressed_starts = open_names.size();
    }
    prefix_length = count_characters(prefix);  // expat counts columns in characters
    expat_fed = prefix.size();
    if (XML_Parse(expat, prefix.data(), static_cast<int>(prefix.size()), XML_FALSE) != XML_STATUS_OK)
        panic("expat refused the open tags it was started with");
    if (source == nullptr) {
        fed = scan_at;
    } else {
        replay = SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
        replay_at = 0;
        scan_buffer.clear();
    }
    unfinished = 0;
    suspended = false;
    open_names.clear();
}

XmlPullReader::Parser::ScanStop XmlPullReader::Parser::scan(std::string_view data, std::size_t& taken)
{
    std::size_t i = 0;
    ScanStop stop = ScanStop::QueueFull;
    while (true) {
        stop = ScanStop::QueueFull;
        if (queue.size() >= queue_high_water)
            break;
        if (i == data.size()) {
            stop = scan_final ? ScanStop::Handover : ScanStop::NeedMore;
            break;
        }
        const auto c = static_cast<unsigned char>(data[i]);
        std::size_t length = 0;
        if (c == '<') {
            const std::string_view tag = data.substr(i);
            if (tag.size() < 2) {
                stop = scan_final ? ScanStop::Handover : ScanStop::NeedMore;
                break;
            }
            if (tag[1] == '/')
                length = scan_end_tag(tag, stop);
            else if (tag[1] == '!')
                length = scan_comment(tag, stop);
            else
                length = scan_start_tag(tag, stop);
            if (length > 0 && open_names.empty()) {
                i += length;
                stop = ScanStop::Handover;
                break;
            }
        } else if (c == '&') {
            std::string character;
            const auto reference = read_reference(data.substr(i), character);
            if (!reference) {
                stop = scan_final ? ScanStop::Handover : ScanStop::NeedMore;
                break;
            }
            length = *reference;
            if (length == 0)
                stop = ScanStop::Handover;
            else
                pending_text.append(character.data(), character.size());
        } else {
            length = scan_text(data.substr(i), stop);
        }
        if (length == 0)
            break;
        i += length;
    }
    taken = i;
    return stop;
}

// Character data up to the next markup or reference; 0 (and why) when none can be taken here.
std::size_t XmlPullReader::Parser::scan_text(std::string_view data, ScanStop& stop)
{
    std::size_t j = 0;
    const std::size_t size = data.size();
    bool white_space_only = true;  // of the bytes taken
    while (j < size) {
#if defined(__SSE2__)
        // Sixteen plain bytes at a time, as plain_text_bytes has them: printable ASCII, tab and
        // line feed, but for the starts of markup, of references and of "]]>". Bytes from 0x80
        // compare below 0x20 as signed bytes and go to the loop below with the control bytes.
        for (; j + 16 <= size; j += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data.data() + j));
            const __m128i low = _mm_cmplt_epi8(block, _mm_set1_epi8(0x20));
            const __m128i tab_or_feed =
                _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('<')), _mm_cmpeq_epi8(block, _mm_set1_epi8('&'))),
                             _mm_cmpeq_epi8(block, _mm_set1_epi8(']')));
            const auto stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(tab_or_feed, low), special)));
            const auto spaces =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(tab_or_feed, _mm_cmpeq_epi8(block, _mm_set1_epi8(' ')))));
            const unsigned taken = stops == 0 ? 0xFFFFu : (stops & (0u - stops)) - 1;  // the bytes before the first stop
            white_space_only = white_space_only && (spaces & taken) == taken;
            if (stops != 0) {
                j += static_cast<std::size_t>(std::countr_zero(stops));
                break;
            }
        }
        if (j == size)
            break;
#endif
        const auto c = static_cast<unsigned char>(data[j]);
        if (plain_text_bytes[c]) {
            white_space_only = white_space_only && (c == ' ' || c == '\t' || c == '\n');
            ++j;
        } else if (c == ']') {
            if (j + 2 >= size && !scan_final) {
                stop = ScanStop::NeedMore;
                break;
            }
            if (j + 2 < size && data[j + 1] == ']' && data[j + 2] == '>') {
                // Expat refuses the whole piece of character data that holds "]]>" without
                // reporting it, and a line feed ends a piece.
                const std::size_t feed = data.substr(0, j).rfind('\n');
                j = feed == std::string_view::npos ? 0 : feed + 1;
                white_space_only = is_xml_space_only(data.substr(0, j));
                stop = ScanStop::Handover;
                break;
            }
            white_space_only = false;
            ++j;
        } else if (c >= 0x80) {
            const auto length = wide_character(data, j);
            if (!length || *length == 0) {
                stop = !length && !scan_final ? ScanStop::NeedMore : ScanStop::Handover;
                break;
            }
            white_space_only = false;
            j += *length;
        } else {
            if (c != '<' && c != '&')
                stop = ScanStop::Handover;
            break;
        }
    }
    // White space alone before a tag (a document's indentation) is dropped at the tag with the
    // rest of such text: it need not be gathered first. Before anything else (a comment, an
    // instruction) it may still join text that follows.
    const bool before_tag =
        j + 1 < size && data[j] == '<' && (data[j + 1] == '/' || is_name_start(static_cast<unsigned char>(data[j + 1])));
    if (j > 0 && !(before_tag && pending_text.is_space_only() && white_space_only))
        pending_text.append(data.data(), j, white_space_only);
    return j;
}

std::size_t XmlPullReader::Parser::scan_end_tag(std::string_view data, ScanStop& stop)
{
    // Nearly every end tag is "</name>" of the element open: taken without reading its name.
    const std::string_view open = open_names.back();
    if (data.size() > open.size() + 2 && data.compare(2, open.size(), open) == 0 && data[open.size() + 2] == '>') {
        close_scope();
        push(XmlEvent::Kind::End, open);
        open_names.pop_back();
        return open.size() + 3;
    }
    const bool cut = data.size() > scan_markup_limit;
    const std::string_view tag = data.substr(0, scan_markup_limit);
    const auto incomplete = [&] {
        stop = scan_final || cut ? ScanStop::Handover : ScanStop::NeedMore;
        return std::size_t{0};
    };
    std::size_t p = 2;
    if (p == tag.size())
        return incomplete();
    if (!is_name_start(static_cast<unsigned char>(tag[p]))) {
        stop = ScanStop::Handover;
        return 0;
    }
    while (p < tag.size() && is_name_char(static_cast<unsigned char>(tag[p])))
        ++p;
    const std::string_view name = tag.substr(2, p - 2);
    while (p < tag.size() && is_tag_space(static_cast<unsigned char>(tag[p])))
        ++p;
    if (p == tag.size())
        return incomplete();
    if (tag[p] != '>' || name != open_names.back()) {
        stop = ScanStop::Handover;
        return 0;
    }
    close_scope();
    push(XmlEvent::Kind::End, open_names.back());
    open_names.pop_back();
    return p + 1;
}

std::size_t XmlPullReader::Parser::scan_comment(std::string_view data, ScanStop& stop)
{
    static constexpr std::string_view open = "<!--";
    const bool cut = data.size() > scan_markup_limit;
    const std::string_view tag = data.substr(0, scan_markup_limit);
    const auto incomplete = [&] {
        stop = scan_final || cut ? ScanStop::Handover : ScanStop::NeedMore;
        return std::size_t{0};
    };
    if (tag.size() < open.size())
        return open.starts_with(tag) ? incomplete() : (stop = ScanStop::Handover, std::size_t{0});
    if (!tag.starts_with(open)) {
        stop = ScanStop::Handover;
        return 0;
    }
    const std::size_t dashes = tag.find("--", open.size());
    if (dashes == std::string_view::npos || dashes + 2 >= tag.size())
        return incomplete();
    if (tag[dashes + 2] != '>' || !is_plain_markup_text(tag.substr(open.size(), dashes - open.size()))) {
        stop = ScanStop::Handover;
        return 0;
    }
    return dashes + 3;
}

std::size_t XmlPullReader::Parser::scan_start_tag(std::string_view data, ScanStop& stop)
{
    const bool cut = data.size() > scan_markup_limit;
    const std::string_view tag = data.substr(0, scan_markup_limit);
    const auto incomplete = [&] {
        stop = scan_final || cut ? ScanStop::Handover : ScanStop::NeedMore;
        return std::size_t{0};
    };
    const auto refuse = [&] {
        stop = ScanStop::Handover;
        return std::size_t{0};
    };
    const auto skip_space = [&](std::size_t p) {
        while (p < tag.size() && is_tag_space(static_cast<unsigned char>(tag[p])))
            ++p;
        return p;
    };
    const auto skip_name = [&](std::size_t p) {
        while (p < tag.size() && is_name_char(static_cast<unsigned char>(tag[p])))
            ++p;
        return p;
    };
    if (!is_name_start(static_cast<unsigned char>(tag[1])))
        return refuse();
    std::size_t p = skip_name(1);
    const std::string_view name = tag.substr(1, p - 1);
    attributes.clear();
    bool empty = false;
    while (true) {
        const std::size_t space = p;
        p = skip_space(p);
        if (p == tag.size())
            return incomplete();
        if (tag[p] == '>') {
            ++p;
            break;
        }
        if (tag[p] == '/') {
            if (p + 1 == tag.size())
                return incomplete();
            if (tag[p + 1] != '>')
                return refuse();
            p += 2;
            empty = true;
            break;
        }
        if (p == space || !is_name_start(static_cast<unsigned char>(tag[p])))
            return refuse();
        const std::size_t name_start = p;
        p = skip_name(p);
        const std::string_view attribute_name = tag.substr(name_start, p - name_start);
        p = skip_space(p);
        if (p == tag.size())
            return incomplete();
        if (tag[p] != '=')
            return refuse();
        p = skip_space(p + 1);
        if (p == tag.size())
            return incomplete();
        const char quote = tag[p];
        if (quote != '"' && quote != '\'')
            return refuse();
        const std::size_t close = tag.find(quote, p + 1);
        if (close == std::string_view::npos)
            return incomplete();
        if (attributes.size() == scan_attribute_limit)
            return refuse();
        for (const XmlAttribute& earlier : attributes)
            if (earlier.name == attribute_name)
                return refuse();
        XmlAttribute& attribute = attributes.emplace_back();
        attribute.name = attribute_name;
        const std::string_view raw = tag.substr(p + 1, close - p - 1);
        for (std::size_t v = 0; v < raw.size();) {
            const auto c = static_cast<unsigned char>(raw[v]);
            if (c >= 0x20 && c < 0x80 && c != '<' && c != '&') {
                const std::size_t from = v;
                while (v < raw.size() && static_cast<unsigned char>(raw[v]) >= 0x20 &&
                       static_cast<unsigned char>(raw[v]) < 0x80 && raw[v] != '<' && raw[v] != '&')
                    ++v;
                attribute.value.append(raw.substr(from, v - from));
            } else if (c == '&') {
                const std::size_t length = read_reference(raw.substr(v), attribute.value).value_or(0);
                if (length == 0)
                    return refuse();
                v += length;
            } else if (c >= 0x80) {
                const std::size_t length = wide_character(raw, v).value_or(0);
                if (length == 0)
                    return refuse();
                attribute.value.append(raw.substr(v, length));
                v += length;
            } else {
                return refuse();  // markup, or white space that expat would turn into spaces
            }
        }
        p = close + 1;
    }
    const std::string_view interned = intern(name);
    XmlEvent& event = push(XmlEvent::Kind::Start, interned);
    std::swap(event.attributes, attributes);
    open_scope(event);
    event.nil = is_nil(event);
    if (empty) {
        close_scope();
        push(XmlEvent::Kind::End, interned);
    } else {
        open_names.push_back(interned);
    }
    return p;
}

XmlPullReader::XmlPullReader(std::string_view document, XmlTokenizer tokenizer)
    : parser_(std::make_unique<Parser>(document, nullptr, tokenizer))
{
}

XmlPullReader::XmlPullReader(PayloadReader& source, XmlTokenizer tokenizer)
    : parser_(std::make_unique<Parser>(std::string_view{}, &source, tokenizer))
{
}

XmlPullReader::~XmlPullReader() = default;

// A waiting event comes before any fault, so the queue is looked at first: most calls need no
// more, and the result of fill() costs more than the look.
Result<const XmlEvent*, XmlReadError> XmlPullReader::peek()
{
    if (parser_->queue.empty())
        TRY(parser_->fill());
    return &parser_->queue.front();
}

Result<XmlEvent, XmlReadError> XmlPullReader::next()
{
    XmlEvent event;
    TRY(next(event));
    return event;
}

Result<void, XmlReadError> XmlPullReader::next(XmlEvent& into)
{
    if (parser_->queue.empty())
        TRY(parser_->fill());
    XmlEvent& front = parser_->queue.front();
    into.kind = front.kind;
    into.name = front.name;
    into.nil = front.nil;
    into.text = std::move(front.text);  // a long text hands back the buffer `into` had
    into.attributes.swap(front.attributes);
    parser_->queue.pop_front();
    return {};
}

}  // namespace kdbxmill::xml_db
