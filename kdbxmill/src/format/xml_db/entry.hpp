#pragma once
// The `Entry` element and its structured children: `String` fields with their `Value`, `Binary`
// references, `AutoType` with its associations, and `History`, which holds earlier versions as
// entries again. Protected values stay as the document stores them (base64 of the ciphertext);
// the conversion into the model decrypts them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/xml_db/custom_data.hpp"
#include "format/xml_db/record.hpp"
#include "format/xml_db/times.hpp"

namespace kdbxmill::xml_db {

struct StringValue {
    bool is_protected = false;
    // Set by the reader (it fits beside the flag): tells fields before the entry's `History` from
    // those after it.
    std::uint32_t document_position = 0;
    std::optional<std::string> text;  // absent for an empty or blank element
};

struct StringField {
    std::string key;
    StringValue value;
};

struct BinaryValue {
    std::uint64_t ref = 0;  // the attachment's number in the document's pool
};

struct BinaryField {
    std::string key;
    BinaryValue value;
};

struct AutoTypeAssociationElement {
    std::string window;
    std::string keystroke_sequence;
};

struct AutoTypeElement {
    bool enabled = false;
    std::optional<std::uint64_t> data_transfer_obfuscation;
    std::optional<std::string> default_sequence;
    std::vector<AutoTypeAssociationElement> associations;
};

struct EntryElement;

struct History {
    std::vector<EntryElement> entries;
    std::uint32_t document_position = 0;  // set by the reader
};

struct EntryElement {
    Uuid uuid;
    std::optional<std::uint64_t> icon_id;
    std::optional<Uuid> custom_icon_uuid;
    std::optional<Color> foreground_color;
    std::optional<Color> background_color;
    std::optional<std::string> override_url;
    std::optional<std::string> tags;  // whole, as written
    std::optional<TimesElement> times;
    // In document order, gathered from every run: other writers add fields after other elements,
    // even after `History`.
    std::vector<StringField> strings;
    std::vector<BinaryField> binaries;
    std::optional<AutoTypeElement> auto_type;
    std::optional<History> history;
    std::optional<CustomDataElement> custom_data;
    std::optional<bool> quality_check;
    std::optional<Uuid> previous_parent_group;
};

extern const Record<StringValue> string_value_record;
extern const Record<StringField> string_field_record;
extern const Record<BinaryValue> binary_value_record;
extern const Record<BinaryField> binary_field_record;
extern const Record<AutoTypeAssociationElement> auto_type_association_record;
extern const Record<AutoTypeElement> auto_type_record;
extern const Record<History> history_record;
extern const Record<EntryElement> entry_record;

}  // namespace kdbxmill::xml_db
