/*
 * A single table pairs the child elements of `Times` with the members of TimesElement, and two
 * functions carry that struct to and from the model's times. On the way in the form of each
 * timestamp is lost, so a text-form time that is read and saved again comes out in the KDBX 4
 * form.
 */
#include "format/xml_db/times.hpp"

#include "format/xml_db/kinds.hpp"

namespace kdbxmill::xml_db {

namespace {

const Field times_fields[] = {
    field<&TimesElement::creation_time, kind::optional_timestamp>("CreationTime"),
    field<&TimesElement::last_modification_time, kind::optional_timestamp>("LastModificationTime"),
    field<&TimesElement::last_access_time, kind::optional_timestamp>("LastAccessTime"),
    field<&TimesElement::expiry_time, kind::optional_timestamp>("ExpiryTime"),
    field<&TimesElement::expires, kind::optional_boolean>("Expires"),
    field<&TimesElement::usage_count, kind::optional_number>("UsageCount"),
    field<&TimesElement::location_changed, kind::optional_timestamp>("LocationChanged"),
};

}  // namespace

const Record<TimesElement> times_record{"Times", times_fields};

kdbxmill::Times times_from_xml(const std::optional<TimesElement>& read)
{
    if (!read)
        return {};
    // Both initialisers in this file are positional, and the orders differ: the model takes
    // `location_changed` before `expires` and `usage_count`, TimesElement takes it last.
    return kdbxmill::Times{
        instant_of(read->creation_time), instant_of(read->last_modification_time),
        instant_of(read->last_access_time), instant_of(read->expiry_time),
        instant_of(read->location_changed), read->expires, read->usage_count};
}

TimesElement times_to_xml(const kdbxmill::Times& times)
{
    return TimesElement{written_form(times.creation),       written_form(times.last_modification),
                 written_form(times.last_access),    written_form(times.expiry),
                 times.expires,                      times.usage_count,
                 written_form(times.location_changed)};
}

}  // namespace kdbxmill::xml_db
