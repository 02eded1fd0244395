#pragma once
// The `Times` element of groups and entries: seven optional fields, written in a fixed order,
// each only when present.

#include <cstdint>
#include <optional>

#include "db/types/times.hpp"
#include "format/xml_db/record.hpp"
#include "format/xml_db/timestamp.hpp"

namespace kdbxmill::xml_db {

struct TimesElement {
    std::optional<XmlTimestamp> creation_time;
    std::optional<XmlTimestamp> last_modification_time;
    std::optional<XmlTimestamp> last_access_time;
    std::optional<XmlTimestamp> expiry_time;
    std::optional<bool> expires;
    std::optional<std::uint64_t> usage_count;
    std::optional<XmlTimestamp> location_changed;

    friend bool operator==(const TimesElement&, const TimesElement&) = default;
};

// Read at a `Times` start tag (kind::optional_record<times_record> in a parent's table: nil makes
// it absent); written as "<Times/>" when no field is present.
extern const Record<TimesElement> times_record;

// The model's times: every field as read, the forms dropped; without a `Times` element every
// field is absent.
kdbxmill::Times times_from_xml(const std::optional<TimesElement>& read);
// Every present time in the KDBX 4 form.
TimesElement times_to_xml(const kdbxmill::Times& times);

}  // namespace kdbxmill::xml_db
