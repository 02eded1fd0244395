/*
 * Describes a group as a table of fields and adds a kind of its own for the mixed run of child
 * groups and entries. Both sorts of child share one list, which keeps their order relative to each
 * other. Reading a child group comes back to this same record, so the tree is followed by
 * recursion.
 */
#include "format/xml_db/group.hpp"

#include "format/xml_db/kinds.hpp"

namespace kdbxmill::xml_db {

namespace {

// An item of a group's children run: a start tag of a child group or entry, or text, which a
// group never holds.
struct GroupChildKind {
    using Value = GroupChild;

    // The start tag's name picks the record, which then reads on from the cursor. Group, Entry,
    // Group thus gives three children in that order. TRY hands a failure inside a child straight
    // up, so no partial child is returned.
    Result<GroupChild, XmlReadError> read(XmlCursor& cursor, const XmlEvent& event) const
    {
        // Tested before the name is taken, since text has no tag; "$text" takes the name's place
        // in the error.
        if (event.is(XmlEvent::Kind::Text))
            return fail(XmlReadError::unknown_variant("$text", {"Group", "Entry"}));
        const std::string_view name = event.local_name();
        if (name == "Group")
            return GroupChild{TRY(group_record.read(cursor, event))};
        if (name == "Entry")
            return GroupChild{TRY(entry_record.read(cursor, event))};
        return fail(XmlReadError::unknown_variant(name, {"Group", "Entry"}));
    }

    // The name passed in is ignored: the tag follows from the alternative held, as one run mixes
    // two tags. Whatever is not a group must be an entry, or std::get throws.
    void write(XmlWriter& out, std::string_view, const GroupChild& child, const char*) const
    {
        if (const auto* group = std::get_if<GroupElement>(&child.item))
            group_record.write(out, "Group", *group);
        else
            entry_record.write(out, "Entry", std::get<EntryElement>(child.item));
    }
};
// Passed below as a template argument, so it has to be a constant.
constexpr GroupChildKind group_child;

// For EnableAutoType and EnableSearching the empty optional is a third state beside true and
// false, with "null" as its text.
const Field group_fields[] = {
    required_field<&GroupElement::uuid, kind::uuid>("UUID"),
    required_field<&GroupElement::name, kind::text>("Name"),
    field<&GroupElement::notes, kind::optional_text>("Notes"),
    field<&GroupElement::tags, kind::optional_text>("Tags"),
    field<&GroupElement::icon_id, kind::optional_number>("IconID"),
    field<&GroupElement::custom_icon_uuid, kind::optional_uuid>("CustomIconUUID"),
    field<&GroupElement::times, kind::optional_record<times_record>>("Times"),
    field<&GroupElement::is_expanded, kind::optional_boolean>("IsExpanded"),
    field<&GroupElement::default_auto_type_sequence, kind::optional_text>("DefaultAutoTypeSequence"),
    field<&GroupElement::enable_auto_type, kind::optional_boolean>("EnableAutoType").absent_as("null"),
    field<&GroupElement::enable_searching, kind::optional_boolean>("EnableSearching").absent_as("null"),
    field<&GroupElement::last_top_visible_entry, kind::optional_uuid_lenient>("LastTopVisibleEntry"),
    field<&GroupElement::custom_data, kind::optional_record<custom_data_record>>("CustomData"),
    content_run_field<&GroupElement::children, group_child>(),
    field<&GroupElement::previous_parent_group, kind::optional_uuid>("PreviousParentGroup"),
};

}  // namespace

const Record<GroupElement> group_record{"Group", group_fields};

}  // namespace kdbxmill::xml_db
