#include "format/xml_db/times.hpp"

#include "format/xml_db/kinds.hpp"

namespace kdbxmill::xml_db {

namespace {

const Field times_fields[] = {
    field<&Times::creation_time, kind::optional_timestamp>("CreationTime"),
    field<&Times::last_modification_time, kind::optional_timestamp>("LastModificationTime"),
    field<&Times::last_access_time, kind::optional_timestamp>("LastAccessTime"),
    field<&Times::expiry_time, kind::optional_timestamp>("ExpiryTime"),
    field<&Times::expires, kind::optional_boolean>("Expires"),
    field<&Times::usage_count, kind::optional_number>("UsageCount"),
    field<&Times::location_changed, kind::optional_timestamp>("LocationChanged"),
};

}  // namespace

const Record<Times> times_record{"Times", times_fields};

kdbxmill::Times times_from_xml(const std::optional<Times>& read)
{
    if (!read)
        return {};
    return kdbxmill::Times{
        instant_of(read->creation_time), instant_of(read->last_modification_time),
        instant_of(read->last_access_time), instant_of(read->expiry_time),
        instant_of(read->location_changed), read->expires, read->usage_count};
}

Times times_to_xml(const kdbxmill::Times& times)
{
    return Times{written_form(times.creation),       written_form(times.last_modification),
                 written_form(times.last_access),    written_form(times.expiry),
                 times.expires,                      times.usage_count,
                 written_form(times.location_changed)};
}

}  // namespace kdbxmill::xml_db
