/*
 * Lays out an entry and its nested parts as field tables, from which the records at the end read
 * and write them. Small tables for strings, binaries and auto-type are plugged into the entry's
 * table by record. The history's table refers back to the entry's record, which makes the
 * description recursive.
 */
#include "format/xml_db/entry.hpp"

#include "format/xml_db/kinds.hpp"

namespace kdbxmill::xml_db {

namespace {

// Only the flag and the text are mapped. The flag travels with the text because a protected value
// is still base64 ciphertext here, and the later conversion must know which texts to decrypt. The
// struct's document_position has no field, so it is never written out.
const Field string_value_fields[] = {
    attribute_field<&StringValue::is_protected, kind::flag>("@Protected"),
    content_field<&StringValue::text, kind::optional_text>(),
};

const Field string_field_fields[] = {
    required_field<&StringField::key, kind::text>("Key"),
    required_field<&StringField::value, kind::record<string_value_record>>("Value"),
};

// The content of a binary's `Value` (inline data of old writers) is not ours to read.
const Field binary_value_fields[] = {
    required_attribute_field<&BinaryValue::ref, kind::reference_number>("@Ref"),
};

const Field binary_field_fields[] = {
    required_field<&BinaryField::key, kind::text>("Key"),
    required_field<&BinaryField::value, kind::record<binary_value_record>>("Value"),
};

const Field association_fields[] = {
    required_field<&AutoTypeAssociationElement::window, kind::text>("Window"),
    required_field<&AutoTypeAssociationElement::keystroke_sequence, kind::text>("KeystrokeSequence"),
};

// Enabled lands in a plain bool that starts as false, so the struct cannot tell a missing element
// from a false one; the optional members can.
const Field auto_type_fields[] = {
    field<&AutoTypeElement::enabled, kind::boolean>("Enabled"),
    field<&AutoTypeElement::data_transfer_obfuscation, kind::optional_number>("DataTransferObfuscation"),
    field<&AutoTypeElement::default_sequence, kind::optional_text>("DefaultSequence"),
    run_field<&AutoTypeElement::associations, kind::record<auto_type_association_record>>("Association"),
};

// Earlier versions go through the same record as the current entry, so a field added to the
// entry's table applies to them as well. The table itself does not rule out a history inside a
// history.
const Field history_fields[] = {
    run_field<&History::entries, kind::record<entry_record>>("Entry"),
};

// String and Binary may come in several runs. For String A, History, String B, both strings end up
// in the one list as A, B, and their stored positions show which side of the history each came
// from. Without in_several_runs the fields would be held to a single run.
const Field entry_fields[] = {
    required_field<&EntryElement::uuid, kind::uuid>("UUID"),
    field<&EntryElement::icon_id, kind::optional_number>("IconID"),
    field<&EntryElement::custom_icon_uuid, kind::optional_uuid>("CustomIconUUID"),
    field<&EntryElement::foreground_color, kind::optional_color>("ForegroundColor"),
    field<&EntryElement::background_color, kind::optional_color>("BackgroundColor"),
    field<&EntryElement::override_url, kind::optional_text>("OverrideURL"),
    field<&EntryElement::tags, kind::optional_text>("Tags"),
    field<&EntryElement::times, kind::optional_record<times_record>>("Times"),
    run_field<&EntryElement::strings, kind::record<string_field_record>>("String").in_several_runs(),
    run_field<&EntryElement::binaries, kind::record<binary_field_record>>("Binary").in_several_runs(),
    field<&EntryElement::auto_type, kind::optional_record<auto_type_record>>("AutoType"),
    field<&EntryElement::history, kind::optional_record<history_record>>("History"),
    field<&EntryElement::custom_data, kind::optional_record<custom_data_record>>("CustomData"),
    field<&EntryElement::quality_check, kind::optional_boolean>("QualityCheck"),
    field<&EntryElement::previous_parent_group, kind::optional_uuid>("PreviousParentGroup"),
};

}  // namespace

// These definitions must keep the names declared extern in the header, because the tables above
// reach one another's records through those declarations, entry_record before it is defined.
const Record<StringValue> string_value_record{"StringValue", string_value_fields};
const Record<StringField> string_field_record{"StringField", string_field_fields};
const Record<BinaryValue> binary_value_record{"BinaryValue", binary_value_fields};
const Record<BinaryField> binary_field_record{"BinaryField", binary_field_fields};
const Record<AutoTypeAssociationElement> auto_type_association_record{"AutoTypeAssociation", association_fields};
const Record<AutoTypeElement> auto_type_record{"AutoType", auto_type_fields};
const Record<History> history_record{"History", history_fields};
const Record<EntryElement> entry_record{"Entry", entry_fields};

}  // namespace kdbxmill::xml_db
