#pragma once
// Times in the KDBX XML document. Two forms are read: the text form "%Y-%m-%dT%H:%M:%SZ" of
// version 3.1 files and the KDBX 4 form, base64 of a signed 64-bit little-endian count of seconds
// since 0001-01-01T00:00:00. Only the KDBX 4 form is written.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/xml_db/values.hpp"
#include "util/result.hpp"
#include "util/timestamp.hpp"

namespace kdbxmill::xml_db {

enum class TimestampForm { Kdbx4, Text };

// One time as the document held it: the instant and the form it was read in.
struct XmlTimestamp {
    Timestamp instant;
    TimestampForm form = TimestampForm::Kdbx4;

    friend bool operator==(const XmlTimestamp&, const XmlTimestamp&) = default;
};

// The text form is tried first; otherwise the text must be base64 of at least 8 bytes, of which
// the first 8 count. When both fail, the base64 decoder's message is the one reported.
Result<XmlTimestamp, ValueError> timestamp_parse(std::string_view text);

// The KDBX 4 form: always 12 base64 characters, the last one "=".
std::string timestamp_write(const Timestamp& instant);
// The bytes that form is the base64 of.
std::array<std::uint8_t, 8> timestamp_bytes(const Timestamp& instant);

// Between the model's times and the document's: the form dropped on the way in, the KDBX 4 form
// on the way out; absent stays absent.
std::optional<Timestamp> instant_of(const std::optional<XmlTimestamp>& time);
std::optional<XmlTimestamp> written_form(const std::optional<Timestamp>& instant);

}  // namespace kdbxmill::xml_db
