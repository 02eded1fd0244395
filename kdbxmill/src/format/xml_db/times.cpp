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

}  // namespace kdbxmill::xml_db
