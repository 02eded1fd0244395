/*
 * Walks a record's field table to read an element from a stream of XML events, or to write one.
 * Reading a document starts in read_document_into, which sets up one cursor and calls read_into;
 * that takes the attributes first, then matches each child to a field and hands it to the field's
 * own reader, and a nested record comes back into read_into by that route. The cursor is shared by
 * all of them, so each reader must consume its element through the end tag before it returns.
 */
#include "format/xml_db/record.hpp"

#include <fmt/format.h>

#include "util/panic.hpp"

namespace kdbxmill::xml_db {

namespace {

using EventKind = XmlEvent::Kind;
using FieldShape = Field::Shape;

XmlReadError error_of(XmlReadError::Kind kind, std::string_view detail = {})
{
    return XmlReadError::of(kind, std::string(detail));
}

// An empty alias means none; without that test a field with no alias would answer to an empty
// local name.
bool matches(const Field& field, std::string_view local_name)
{
    return local_name == field.matched_name() || (!field.alias.empty() && local_name == field.alias);
}

// Attributes and content fields are left out, so a search by child name cannot return them;
// read_into turns to the content field itself when the search finds nothing.
bool is_element_field(const Field& field)
{
    return field.shape == FieldShape::Element || field.shape == FieldShape::Run;
}

}  // namespace

// An element inside the skipped one makes it a record of its own, at the depth it stands.
Result<void, XmlReadError> XmlCursor::skip_element()
{
    XmlEvent event;
    for (int depth = 1; depth > 0;) {
        TRY(next(event));
        if (event.is(EventKind::Start)) {
            // depth counts the skipped element and the elements open inside it. With 3 records
            // open, the first element met inside is tested as 3 + 1 = 4, one nested in that as 5.
            // A leaf adds nothing, since the test runs only at a start tag inside another element.
            if (open_records_ + depth > record_depth_limit)
                return fail(error_of(XmlReadError::Kind::TooDeep));
            ++depth;
        } else if (event.is(EventKind::End))
            --depth;
        else if (event.is(EventKind::Eof))
            return fail(error_of(XmlReadError::Kind::UnexpectedEof));
    }
    return {};
}

Result<std::string, XmlReadError> XmlCursor::read_text()
{
    std::string text;
    XmlEvent event;
    while (true) {
        TRY(next(event));
        switch (event.kind) {
        case EventKind::Text:
            // Text may arrive in several pieces: the first is moved in, later ones are appended.
            if (text.empty())
                text = std::move(event.text);
            else
                text += event.text;
            break;
        // This can only be the element's own end tag, since a start tag inside it fails.
        case EventKind::End:
            return text;
        case EventKind::Start:
            return fail(error_of(XmlReadError::Kind::MixedContent, excerpt(event.name)));
        case EventKind::Eof:
            return fail(error_of(XmlReadError::Kind::UnexpectedEof));
        }
    }
}

Result<void, XmlReadError> XmlCursor::open_record()
{
    // Tested before counting, so exactly record_depth_limit records may be open. Closing lowers
    // only open_records_; records_opened_ keeps growing and so can serve as a document position.
    if (open_records_ >= record_depth_limit)
        return fail(error_of(XmlReadError::Kind::TooDeep));
    ++open_records_;
    ++records_opened_;
    return {};
}

RecordBase::RecordBase(std::string_view type_name, std::span<const Field> fields, const void* owner)
    : type_name_(type_name), fields_(fields)
{
    // A field's table index is its bit in the 64-bit set of fields met.
    if (fields.size() > 64)
        panic("a record table holds more than 64 fields");
    // The field's functions cast the untyped record pointer to their owner's type, so a field of
    // another record would access memory as the wrong type.
    for (const Field& field : fields)
        if (field.owner != owner)
            panic("a record table holds a field of another record");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!is_element_field(fields[i]))
            continue;
        for (std::size_t j = 0; j < fields.size(); ++j) {
            if (j == i || !is_element_field(fields[j]))
                continue;
            if (matches(fields[j], fields[i].name) || (!fields[i].alias.empty() && matches(fields[j], fields[i].alias)))
                element_names_unique_ = false;
        }
    }
}

// Children mostly come in the order of the table, so a reader starts after the field it met last.
const Field* RecordBase::find_element(std::string_view local_name, std::size_t from) const
{
    // With shared names the search must begin at the top, so that the first field in table order
    // wins whatever was read before.
    if (!element_names_unique_ || from >= fields_.size())
        from = 0;
    for (std::size_t i = from; i < fields_.size(); ++i)
        if (is_element_field(fields_[i]) && matches(fields_[i], local_name))
            return &fields_[i];
    // Wraps round to the fields before the start: with five fields and from = 3, the order is 3,
    // 4, 0, 1, 2.
    for (std::size_t i = 0; i < from; ++i)
        if (is_element_field(fields_[i]) && matches(fields_[i], local_name))
            return &fields_[i];
    return nullptr;
}

const Field* RecordBase::content_field() const
{
    for (const Field& field : fields_)
        if (field.shape == FieldShape::Content || field.shape == FieldShape::ContentRun)
            return &field;
    return nullptr;
}

Result<void, XmlReadError> RecordBase::read_attributes(const XmlEvent& start, void* record,
                                                       std::bitset<64>& met) const
{
    for (const XmlAttribute& attribute : start.attributes) {
        const std::string_view local_name = local_part(attribute.name);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const Field& field = fields_[i];
            if (field.shape != FieldShape::Attribute || !matches(field, local_name))
                continue;
            // Prefixes are dropped, so `a:ID` and `b:ID` on one tag count as the same field twice.
            // Attributes that no field names are ignored.
            if (met.test(i))
                return fail(error_of(XmlReadError::Kind::DuplicateField, field.name));
            met.set(i);
            TRY(field.read_attribute(attribute.value, record));
            break;
        }
    }
    return {};
}

// Whether the next event belongs to the run that field is reading; text ends a run of one name,
// but is an item of a content run.
Result<bool, XmlReadError> RecordBase::run_goes_on(XmlCursor& cursor, const Field& field) const
{
    // Only peeks, so that the event which ends the run is left for read_into.
    const XmlEvent* event = TRY(cursor.peek());
    if (field.shape == FieldShape::Run)
        return event->is(EventKind::Start) && matches(field, event->local_name());
    return event->is(EventKind::Text) || (event->is(EventKind::Start) && find_element(event->local_name()) == nullptr);
}

// Consumes a whole run in one call, so read_into sees it as one meeting of the field, and meeting
// it again means a second run.
Result<void, XmlReadError> RecordBase::read_field(XmlCursor& cursor, const Field& field,
                                                  XmlEvent& first, void* record) const
{
    TRY(field.read_element(cursor, first, record));
    if (field.shape != FieldShape::Run && field.shape != FieldShape::ContentRun)
        return {};
    XmlEvent item;
    while (TRY(run_goes_on(cursor, field))) {
        TRY(cursor.next(item));
        TRY(field.read_element(cursor, item, record));
    }
    return {};
}

Result<void, XmlReadError> RecordBase::read_into(XmlCursor& cursor, const XmlEvent& start,
                                                 void* record) const
{
    if (start.is(EventKind::Text))
        return fail(XmlReadError::of(XmlReadError::Kind::InvalidType, "string " + quoted(start.text),
                                     fmt::format("struct {}", type_name_)));
    // Only the successful path closes the record again; after a fault the count stays raised, so
    // the cursor is not fit for further reading.
    TRY(cursor.open_record());
    std::bitset<64> met;
    TRY(read_attributes(start, record, met));
    XmlEvent event;
    std::size_t next_field = 0;
    while (true) {
        TRY(cursor.next(event));
        if (event.is(EventKind::End))
            break;
        if (event.is(EventKind::Eof))
            return fail(error_of(XmlReadError::Kind::UnexpectedEof));
        const Field* field = event.is(EventKind::Start) ? find_element(event.local_name(), next_field) : nullptr;
        if (field == nullptr)
            field = content_field();
        if (field == nullptr) {
            // A child must be consumed through its end tag, or that tag would be taken for the
            // record's own; a text is already complete.
            if (event.is(EventKind::Start))
                TRY(cursor.skip_element());
            continue;
        }
        const auto index = static_cast<std::size_t>(field - fields_.data());
        if (met.test(index) && !field->several_runs) {
            // Text after a content run is still judged by the run's item kind first, so a
            // record that refuses stray text refuses it wherever it stands.
            if (field->shape == FieldShape::ContentRun && event.is(EventKind::Text))
                TRY(field->read_element(cursor, event, record));
            return fail(error_of(XmlReadError::Kind::DuplicateField, field->name));
        }
        // Marked before the value is read, so an absent value still satisfies a required field.
        met.set(index);
        next_field = index + 1;
        TRY(read_field(cursor, *field, event, record));
    }
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].required && !met.test(i))
            return fail(error_of(XmlReadError::Kind::MissingField, fields_[i].name));
    cursor.close_record();
    return {};
}

void RecordBase::write_from(XmlWriter& out, std::string_view name, const void* record) const
{
    // The empty name matches no field, so the empty function is never called.
    write_from(out, name, record, {}, {});
}

void RecordBase::write_from(XmlWriter& out, std::string_view name, const void* record, std::string_view streamed,
                            const std::function<void()>& write_streamed) const
{
    out.begin_record(name);
    for (const Field& field : fields_)
        if (field.shape == FieldShape::Attribute)
            field.write(out, field, record);
    for (const Field& field : fields_) {
        if (field.shape == FieldShape::Attribute)
            continue;
        // The callback writes the field's elements, tags included. Naming an attribute has no
        // effect here, as those are already written.
        if (!streamed.empty() && field.name == streamed)
            write_streamed();
        else
            field.write(out, field, record);
    }
    out.end_record();
}

Result<void, XmlReadError> RecordBase::read_document_into(XmlPullReader& events, void* record) const
{
    XmlCursor cursor(events);
    const XmlEvent first = TRY(cursor.next());
    if (first.is(EventKind::Eof))
        return fail(error_of(XmlReadError::Kind::UnexpectedEof));
    TRY(read_into(cursor, first, record));
    // Pulling past the document element surfaces whatever the parser finds after it.
    const XmlEvent after = TRY(cursor.next());
    // Anything else here counts as a broken promise of the parser, not as bad input, hence a panic
    // instead of an error.
    if (!after.is(EventKind::Eof))
        panic("XML events after the document element");
    return {};
}

}  // namespace kdbxmill::xml_db
