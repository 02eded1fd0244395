#include "format/xml_db/xml_pull_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_set>

#include <expat.h>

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
        if (space_only_)
            space_only_ = is_xml_space_only(std::string_view(text, length));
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

    explicit Parser(std::string_view doc, PayloadReader* from = nullptr);
    ~Parser() { XML_ParserFree(expat); }

    Result<void, XmlReadError> fill();
    void step();
    void flush_text();
    // The next event, built in place by the caller, who then calls pushed().
    XmlEvent& push(XmlEvent::Kind kind, std::string_view name);
    void pushed();
    void set_fault(XmlReadError::Kind kind, std::string detail);
    void record_expat_fault();
    bool is_nil(const XmlEvent& start) const;
    void open_scope(const XmlEvent& start);

    static void on_start(void* self, const XML_Char* name, const XML_Char** attributes);
    static void on_end(void* self, const XML_Char* name);
    static void on_text(void* self, const XML_Char* text, int length);
    static void on_comment(void* self, const XML_Char*);
    static void on_instruction(void* self, const XML_Char*, const XML_Char*);
    bool markup_length_allowed();
    static void on_entity_declaration(void* self, const XML_Char*, int, const XML_Char*, int,
                                      const XML_Char*, const XML_Char*, const XML_Char*,
                                      const XML_Char*);
    static void on_skipped_entity(void* self, const XML_Char*, int);

    XML_Parser expat;
    // The document whole, or (with a source) what has been read of it until the document
    // element starts: all that a fault before that element may need to look at.
    std::string_view document;
    PayloadReader* source = nullptr;
    SecretBytes piece;
    SecretBytes before_element;
    std::size_t fed = 0;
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

XmlPullReader::Parser::Parser(std::string_view doc, PayloadReader* from)
    : expat(XML_ParserCreate_MM("UTF-8", &wiping_memory, nullptr)), document(doc), source(from)
{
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
        fed_final = fed == document.size();
        status = XML_Parse(expat, chunk.data(), static_cast<int>(chunk.size()), fed_final);
    } else {
        // Expat copies what it has not parsed, so the piece is refilled each time.
        if (piece.capacity() < feed)
            piece = SecretBytes::with_capacity(feed);
        piece.resize(0);
        while (piece.size() < feed) {
            const std::size_t n = source->read(piece.spare().first(feed - piece.size()));
            if (n == 0)
                break;
            piece.commit(n);
        }
        fed += piece.size();
        fed_final = piece.empty();
        if (!element_seen) {
            before_element.extend(piece.span());
            document = before_element.view();
        }
        status = XML_Parse(expat, piece.view().data(), static_cast<int>(piece.size()), fed_final);
        if (element_seen && !before_element.empty()) {
            before_element.clear();
            document = {};
        }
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
        unfinished = at < 0 ? 0 : fed - std::min(fed, static_cast<std::size_t>(at));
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
    error.column = XML_GetCurrentColumnNumber(expat) + 1;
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

void XmlPullReader::Parser::on_start(void* self, const XML_Char* name, const XML_Char** attributes)
{
    auto& parser = *static_cast<Parser*>(self);
    if (!parser.markup_length_allowed())
        return;
    parser.element_seen = true;
    XmlEvent& event = parser.push(XmlEvent::Kind::Start, parser.intern(name));
    const int specified = XML_GetSpecifiedAttributeCount(parser.expat);
    for (int i = 0; i + 1 < specified; i += 2)
        event.attributes.push_back(XmlAttribute{attributes[i], attributes[i + 1]});
    parser.open_scope(event);
    event.nil = parser.is_nil(event);
    parser.pushed();
}

void XmlPullReader::Parser::on_comment(void* self, const XML_Char*)
{
    static_cast<Parser*>(self)->markup_length_allowed();
}

void XmlPullReader::Parser::on_instruction(void* self, const XML_Char*, const XML_Char*)
{
    static_cast<Parser*>(self)->markup_length_allowed();
}

void XmlPullReader::Parser::on_end(void* self, const XML_Char* name)
{
    auto& parser = *static_cast<Parser*>(self);
    parser.bindings.resize(parser.scope_marks.back());
    parser.scope_marks.pop_back();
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

XmlPullReader::XmlPullReader(std::string_view document)
    : parser_(std::make_unique<Parser>(document))
{
}

XmlPullReader::XmlPullReader(PayloadReader& source)
    : parser_(std::make_unique<Parser>(std::string_view{}, &source))
{
}

XmlPullReader::~XmlPullReader() = default;

Result<const XmlEvent*, XmlReadError> XmlPullReader::peek()
{
    TRY(parser_->fill());
    return &parser_->queue.front();
}

Result<XmlEvent, XmlReadError> XmlPullReader::next()
{
    TRY(parser_->fill());
    XmlEvent event = std::move(parser_->queue.front());
    parser_->queue.pop_front();
    return event;
}

}  // namespace kdbxmill::xml_db
