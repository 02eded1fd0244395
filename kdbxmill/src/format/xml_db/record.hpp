#pragma once
// The record framework of the XML document. Every element of the document is a plain struct
// (an xml_db record) described once by a table of fields; the same table reads the element and
// writes it. A field names its element (or attribute), the member it fills and the kind of its
// value, which decides how text becomes a value, when a value is absent and how it is written:
//
//     const Field times_fields[] = {
//         field<&Times::creation_time, kind::optional_timestamp>("CreationTime"),
//         field<&Times::usage_count, kind::optional_number>("UsageCount"),
//     };
//     const Record<Times> times_record{"Times", times_fields};
//
// Reading a record, whatever its fields:
// - children and attributes are matched by the local part of their names (the prefix before the
//   first colon dropped), exactly and case-sensitively;
// - a child the table does not name is skipped with everything inside it, and text directly
//   inside the record is ignored, unless the table has a content field, which takes both;
// - a field met a second time fails with "duplicate field `X`" before its content is read; a
//   field read as absent counts as met;
// - at the end tag, the first required field missing in table order fails with
//   "missing field `X`";
// - a run field takes consecutive siblings of its name; the run ends at another element, at
//   text or at the end tag, and a second run is a duplicate unless the field is declared
//   .in_several_runs(); text met after a content run goes to the run's item kind before it
//   counts as a second run, so the kind's refusal wins;
// - at most record_depth_limit records are open at once, counting a skipped child that holds
//   elements as a record (and so on down).
// Writing a record: its attribute fields in table order in the start tag, then its other fields
// in table order, each in the written form of its kind.

#include <algorithm>
#include <bitset>
#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "format/xml_db/xml_pull_reader.hpp"
#include "format/xml_db/xml_read_error.hpp"
#include "format/xml_db/xml_writer.hpp"
#include "util/result.hpp"

namespace kdbxmill::xml_db {

// The reading state that all record readers share: the event source and the open records.
class XmlCursor {
public:
    explicit XmlCursor(XmlPullReader& events) : events_(events) {}

    Result<const XmlEvent*, XmlReadError> peek() { return events_.peek(); }
    Result<XmlEvent, XmlReadError> next() { return events_.next(); }
    Result<void, XmlReadError> next(XmlEvent& into) { return events_.next(into); }
    // After a start tag: everything up to and including its end tag.
    Result<void, XmlReadError> skip_element();
    // After a start tag: the element's text up to and including its end tag; the empty text when
    // it has none. An element inside is a fault.
    Result<std::string, XmlReadError> read_text();

    Result<void, XmlReadError> open_record();
    void close_record() { --open_records_; }
    // How many records have been opened so far: the next record's place in document order.
    std::uint64_t records_opened() const { return records_opened_; }

private:
    XmlPullReader& events_;
    int open_records_ = 0;
    std::uint64_t records_opened_ = 0;
};

class Field;

// How a value may be absent: never (the required kinds), when the element carries the nil
// attribute, or also when its text is blank.
enum class Absence : std::uint8_t { Never, Nil, NilOrBlank };

// A value carried as text: an element's text, an attribute's value, or a record's text content.
// For the optional kinds T is an optional, and T{} is the absent value.
template <class T>
struct ValueKind {
    using Value = T;

    Result<T, ValueError> (*parse)(std::string_view text);
    // The written text; none leaves the element or attribute out.
    std::optional<std::string> (*format)(const T& value);
    Absence absence = Absence::Never;
    // For the kinds whose value is the text itself: takes the read text over instead of copying.
    T (*take)(std::string&& text) = nullptr;

    Result<T, XmlReadError> read_text(std::string_view text) const
    {
        if constexpr (std::is_default_constructible_v<T>) {
            if (absence == Absence::NilOrBlank && is_blank(text))
                return T{};
        }
        return TRY_WITH(parse(text), XmlReadError::of_value);
    }

    Result<T, XmlReadError> read_text(std::string&& text) const
    {
        if (take == nullptr)
            return read_text(std::string_view(text));
        if constexpr (std::is_default_constructible_v<T>) {
            if (absence == Absence::NilOrBlank && is_blank(text))
                return T{};
        }
        return take(std::move(text));
    }

    // Only kinds whose values can be absent (default-constructible T) honour nil and blank text.
    Result<T, XmlReadError> read(XmlCursor& cursor, const XmlEvent& start) const
    {
        if constexpr (std::is_default_constructible_v<T>) {
            if (absence != Absence::Never && start.nil) {
                TRY(cursor.skip_element());
                return T{};
            }
        }
        return read_text(TRY(cursor.read_text()));
    }

    void write(XmlWriter& out, std::string_view name, const T& value, const char* absent_text) const
    {
        if (const auto text = format(value))
            out.text_element(name, *text);
        else if (absent_text != nullptr)
            out.text_element(name, absent_text);
    }
};

// Ties a field table to the record type it fills, and reads or writes that record.
class RecordBase {
public:
    RecordBase(std::string_view type_name, std::span<const Field> fields, const void* owner);

    // "struct {type_name}" in messages.
    std::string_view type_name() const { return type_name_; }
    // The table, for a reader that reads some of its fields another way.
    std::span<const Field> fields() const { return fields_; }

protected:
    // start is the record's start tag, already consumed; or a text met in its place.
    Result<void, XmlReadError> read_into(XmlCursor& cursor, const XmlEvent& start, void* record) const;
    void write_from(XmlWriter& out, std::string_view name, const void* record) const;
    void write_from(XmlWriter& out, std::string_view name, const void* record, std::string_view streamed,
                    const std::function<void()>& write_streamed) const;
    Result<void, XmlReadError> read_document_into(XmlPullReader& events, void* record) const;

private:
    const Field* find_element(std::string_view local_name, std::size_t from = 0) const;
    const Field* content_field() const;
    Result<void, XmlReadError> read_attributes(const XmlEvent& start, void* record,
                                               std::bitset<64>& met) const;
    Result<void, XmlReadError> read_field(XmlCursor& cursor, const Field& field, XmlEvent& first,
                                          void* record) const;
    Result<bool, XmlReadError> run_goes_on(XmlCursor& cursor, const Field& field) const;

    std::string_view type_name_;
    std::span<const Field> fields_;
    // No two element fields answer to one name: a search for a child may then start anywhere.
    bool element_names_unique_ = true;
};

namespace detail {
template <class R>
inline constexpr char record_tag = 0;
}

template <class R>
class Record : public RecordBase {
public:
    using Value = R;

    Record(std::string_view type_name, std::span<const Field> fields)
        : RecordBase(type_name, fields, &detail::record_tag<R>)
    {
    }

    // A record with a `document_position` member learns its place among all records of the
    // document, for readers that must know how records of different fields interleave. (2^32
    // records would take more than 16 GiB of text, so 32 bits suffice.)
    Result<R, XmlReadError> read(XmlCursor& cursor, const XmlEvent& start) const
    {
        R record{};
        if constexpr (requires { record.document_position; })
            record.document_position = static_cast<decltype(record.document_position)>(cursor.records_opened());
        TRY(read_into(cursor, start, &record));
        return record;
    }
    // The same into a record the caller set up: one of a type derived from R that carries what
    // the fields read another way need (a table from fields() with other readers).
    Result<void, XmlReadError> read(XmlCursor& cursor, const XmlEvent& start, R& record) const
    {
        return read_into(cursor, start, &record);
    }

    void write(XmlWriter& out, std::string_view name, const R& record) const
    {
        write_from(out, name, &record);
    }
    // The same with the field of that name (its element or its run) written in its place by
    // `write_field`, for a document written from the model as it goes: the record holds every
    // other field.
    void write_streaming(XmlWriter& out, std::string_view name, const R& record, std::string_view field_name,
                         const std::function<void()>& write_field) const
    {
        write_from(out, name, &record, field_name, write_field);
    }

    // The whole document, its first element read as this record whatever its name. Nothing may
    // follow that element but comments, processing instructions and white space.
    Result<R, XmlReadError> read_document(std::string_view xml) const
    {
        XmlPullReader events(xml);
        return read_document(events);
    }
    // The same over events already set up (from a payload read in pieces, say).
    Result<R, XmlReadError> read_document(XmlPullReader& events) const
    {
        R record{};
        TRY(read_document_into(events, &record));
        return record;
    }
    // And into a record the caller set up, as read(cursor, start, record) does.
    Result<void, XmlReadError> read_document(XmlPullReader& events, R& record) const
    {
        return read_document_into(events, &record);
    }
};

// A nested record, required or optional; an optional one is absent when it carries nil.
template <const auto& Rec>
struct RecordKind {
    using Value = typename std::remove_cvref_t<decltype(Rec)>::Value;

    Result<Value, XmlReadError> read(XmlCursor& cursor, const XmlEvent& start) const
    {
        return Rec.read(cursor, start);
    }
    void write(XmlWriter& out, std::string_view name, const Value& value, const char*) const
    {
        Rec.write(out, name, value);
    }
};

template <const auto& Rec>
struct OptionalRecordKind {
    using Value = std::optional<typename std::remove_cvref_t<decltype(Rec)>::Value>;

    Result<Value, XmlReadError> read(XmlCursor& cursor, const XmlEvent& start) const
    {
        if (start.nil) {
            TRY(cursor.skip_element());
            return Value{};
        }
        return TRY(Rec.read(cursor, start));
    }
    void write(XmlWriter& out, std::string_view name, const Value& value, const char* absent_text) const
    {
        if (value) {
            Rec.write(out, name, *value);
        } else if (absent_text != nullptr) {
            out.begin_record(name);
            out.text(absent_text);
            out.end_record();
        }
    }
};

class Field {
public:
    enum class Shape : std::uint8_t {
        Element,     // one child element
        Attribute,   // an attribute of the start tag, named "@…"
        Run,         // consecutive children of one name, into a vector
        Content,     // the record's own text, named "$value"
        ContentRun,  // every child not named by another field and all text, into a vector
    };
    // The event is the field's start tag, or a text for the content fields, which take it over.
    using ReadElement = Result<void, XmlReadError> (*)(XmlCursor&, XmlEvent&, void*);
    using ReadAttribute = Result<void, XmlReadError> (*)(std::string_view, void*);
    using Write = void (*)(XmlWriter&, const Field&, const void*);

    std::string_view name;
    std::string_view alias;  // a second element name for the same field
    Shape shape = Shape::Element;
    bool required = false;
    const void* owner = nullptr;
    ReadElement read_element = nullptr;
    ReadAttribute read_attribute = nullptr;
    Write write = nullptr;
    // Written when the value is absent, in place of leaving the element out ("" or "null").
    const char* absent_text = nullptr;
    bool several_runs = false;

    constexpr Field also_named(std::string_view other) const
    {
        Field copy = *this;
        copy.alias = other;
        return copy;
    }
    constexpr Field absent_as(const char* text) const
    {
        Field copy = *this;
        copy.absent_text = text;
        return copy;
    }
    // A run field whose elements may stand in several runs, all collected in document order.
    constexpr Field in_several_runs() const
    {
        Field copy = *this;
        copy.several_runs = true;
        return copy;
    }
    // The name that the document's names are compared with ("ID" for "@ID").
    constexpr std::string_view matched_name() const
    {
        return shape == Shape::Attribute ? name.substr(1) : name;
    }
};

namespace detail {

template <class M>
struct member_of;
template <class C, class T>
struct member_of<T C::*> {
    using Class = C;
    using Type = T;
};
template <auto Member>
using record_of = typename member_of<decltype(Member)>::Class;

template <auto Member>
auto& member(void* record)
{
    return static_cast<record_of<Member>*>(record)->*Member;
}
template <auto Member>
const auto& member(const void* record)
{
    return static_cast<const record_of<Member>*>(record)->*Member;
}

template <auto Member, const auto& Kind>
Result<void, XmlReadError> read_into(XmlCursor& cursor, XmlEvent& start, void* record)
{
    member<Member>(record) = TRY(Kind.read(cursor, start));
    return {};
}

template <auto Member, const auto& Kind>
Result<void, XmlReadError> append_into(XmlCursor& cursor, XmlEvent& start, void* record)
{
    auto& items = member<Member>(record);
    // Most runs are short: a first block of about 640 bytes (an entry's usual seven strings, four
    // history versions) spares their regrowths.
    using Item = typename std::remove_cvref_t<decltype(items)>::value_type;
    if (items.capacity() == 0)
        items.reserve(std::max<std::size_t>(4, 640 / sizeof(Item)));
    items.push_back(TRY(Kind.read(cursor, start)));
    return {};
}

template <auto Member, const auto& Kind>
Result<void, XmlReadError> read_attribute_into(std::string_view value, void* record)
{
    member<Member>(record) = TRY(Kind.read_text(value));
    return {};
}

// The record's text goes to its kind; an element in its place is mixed content.
template <auto Member, const auto& Kind>
Result<void, XmlReadError> read_content_into(XmlCursor&, XmlEvent& event, void* record)
{
    if (!event.is(XmlEvent::Kind::Text))
        return fail(XmlReadError::of(XmlReadError::Kind::MixedContent, excerpt(event.name)));
    member<Member>(record) = TRY(Kind.read_text(std::move(event.text)));
    return {};
}

template <auto Member, const auto& Kind>
void write_element(XmlWriter& out, const Field& field, const void* record)
{
    Kind.write(out, field.name, member<Member>(record), field.absent_text);
}

template <auto Member, const auto& Kind>
void write_each(XmlWriter& out, const Field& field, const void* record)
{
    for (const auto& item : member<Member>(record))
        Kind.write(out, field.name, item, nullptr);
}

template <auto Member, const auto& Kind>
void write_attribute(XmlWriter& out, const Field& field, const void* record)
{
    if (const auto text = Kind.format(member<Member>(record)))
        out.attribute(field.matched_name(), *text);
    else if (field.absent_text != nullptr)
        out.attribute(field.matched_name(), field.absent_text);
}

template <auto Member, const auto& Kind>
void write_content(XmlWriter& out, const Field&, const void* record)
{
    if (const auto text = Kind.format(member<Member>(record)))
        out.text(*text);
}

template <auto Member>
constexpr Field field_of(std::string_view name, Field::Shape shape, bool required)
{
    Field field;
    field.name = name;
    field.shape = shape;
    field.required = required;
    field.owner = &record_tag<record_of<Member>>;
    return field;
}

template <auto Member, const auto& Kind, Field::Shape shape>
constexpr Field element_field(std::string_view name, bool required)
{
    Field field = field_of<Member>(name, shape, required);
    if constexpr (shape == Field::Shape::Run || shape == Field::Shape::ContentRun) {
        field.read_element = &append_into<Member, Kind>;
        field.write = &write_each<Member, Kind>;
    } else {
        field.read_element = &read_into<Member, Kind>;
        field.write = &write_element<Member, Kind>;
    }
    return field;
}

}  // namespace detail

// A child element; missing, the member keeps its default.
template <auto Member, const auto& Kind>
constexpr Field field(std::string_view name)
{
    return detail::element_field<Member, Kind, Field::Shape::Element>(name, false);
}

// A child element that must be present.
template <auto Member, const auto& Kind>
constexpr Field required_field(std::string_view name)
{
    return detail::element_field<Member, Kind, Field::Shape::Element>(name, true);
}

// A list of consecutive children of one name; missing, the list is empty.
template <auto Member, const auto& ItemKind>
constexpr Field run_field(std::string_view name)
{
    return detail::element_field<Member, ItemKind, Field::Shape::Run>(name, false);
}

// The children no other field names, and the text, as one list; for records whose content is a
// sequence of elements of several names. Each item's kind sees a start tag or a text.
template <auto Member, const auto& ItemKind>
constexpr Field content_run_field()
{
    return detail::element_field<Member, ItemKind, Field::Shape::ContentRun>("$value", false);
}

// The record's own text, read by a value kind; an element inside the record is mixed content
// when it comes first and a second "$value" after the text.
template <auto Member, const auto& Kind>
constexpr Field content_field()
{
    Field field = detail::field_of<Member>("$value", Field::Shape::Content, false);
    field.read_element = &detail::read_content_into<Member, Kind>;
    field.write = &detail::write_content<Member, Kind>;
    return field;
}

// An attribute of the start tag, its name given with a leading "@" as messages show it.
template <auto Member, const auto& Kind>
constexpr Field attribute_field(std::string_view name, bool required = false)
{
    Field field = detail::field_of<Member>(name, Field::Shape::Attribute, required);
    field.read_attribute = &detail::read_attribute_into<Member, Kind>;
    field.write = &detail::write_attribute<Member, Kind>;
    return field;
}

template <auto Member, const auto& Kind>
constexpr Field required_attribute_field(std::string_view name)
{
    return attribute_field<Member, Kind>(name, true);
}

}  // namespace kdbxmill::xml_db
