// The `Group` element and the top of the document (`KeePassFile`, `Root`, `DeletedObjects`),
// read into records and written back.

#include <gtest/gtest.h>

#include "format/xml_db/document.hpp"
#include "support/xml_support.hpp"
#include "support/test_constants.hpp"

namespace kdbxmill::xml_db {
namespace {

using kdbxmill::testing::element;
using kdbxmill::testing::fault_of;
using kdbxmill::testing::read_ok;
using kdbxmill::testing::written;

// Strings in this file are initialised from top to bottom, and head, entry_element, group and root
// are built from this one or from each other. Moving a line above what it uses would build it from
// a string that is not yet constructed.
const std::string group_uuid(kdbxmill::testing::nil_uuid_element);
// UUID and Name are the two children a group can't do without. The fault table below drops each in
// turn and gets a missing field, so the other tests start from this and add what they examine.
const std::string head = group_uuid + "<Name>n</Name>";
const std::string entry_element = "<Entry>" + group_uuid + "</Entry>";
const std::string group = "<Group>" + head + "</Group>";

GroupElement group_of(std::string_view body)
{
    return read_ok(group_record, element("Group", body));
}

std::string group_fault(std::string_view body)
{
    return fault_of(group_record, element("Group", body));
}

// One letter per direct child, in the order held: G for a group, E for an entry. Nested groups are
// not descended into, so a group holding an entry, a group with children and another entry gives
// "EGE".
std::string kinds_of(const GroupElement& g)
{
    std::string kinds;
    for (const GroupChild& child : g.children)
        kinds += std::holds_alternative<GroupElement>(child.item) ? 'G' : 'E';
    return kinds;
}

TEST(GroupElement, OnlyUuidAndName)
{
    // Name stands before UUID here, as the fields may come in either order. An empty Name counts
    // as present and reads as "", which is why no missing field is reported.
    const GroupElement g = group_of("<Name/>" + group_uuid);
    EXPECT_EQ(g.name, "");
    EXPECT_TRUE(g.children.empty());
    EXPECT_FALSE(g.notes || g.tags || g.icon_id || g.custom_icon_uuid || g.times || g.is_expanded ||
                 g.default_auto_type_sequence || g.enable_auto_type || g.enable_searching ||
                 g.last_top_visible_entry || g.custom_data || g.previous_parent_group);
    // Unlike Name, these optional texts read as absent when their element is empty or holds just a
    // blank, as Tags does here.
    const GroupElement empty = group_of(head + "<Notes/><Tags> </Tags><DefaultAutoTypeSequence/><LastTopVisibleEntry/>");
    EXPECT_FALSE(empty.notes || empty.tags || empty.default_auto_type_sequence || empty.last_top_visible_entry);
}

TEST(GroupElement, ChildrenKeepTheirMutualOrder)
{
    // Whitespace and a comment between children leave their run unbroken, and the group's own
    // fields may stand on either side of it. A field in the middle of the run is a fault, shown by
    // the Notes case in the fault table.
    const GroupElement g = group_of("<Times/>\n\t" + entry_element + "<!-- c -->\n" + group + "\r\n" + entry_element +
                                    "<Name>n</Name>" + group_uuid);
    EXPECT_EQ(kinds_of(g), "EGE");
    EXPECT_TRUE(g.times);
    // The inner group holds a group and then an entry, so its own list reads "GE", while the outer
    // group has that inner group as its first child.
    const GroupElement nested = group_of(head + "<Group>" + head + group + entry_element + "</Group>");
    EXPECT_EQ(kinds_of(std::get<GroupElement>(nested.children[0].item)), "GE");
}

TEST(GroupElement, AttributesAreIgnored)
{
    EXPECT_EQ(fault_of(group_record, "<Group a=\"1\" xmlns:k=\"x\">" + head + "</Group>"), "ok");
}

TEST(GroupElement, Faults)
{
    struct Case {
        std::string body;
        std::string_view fault;
    };
    // When both required fields are lacking, UUID is the one reported. Entries and groups share
    // one list called `$value`, which must be a single run: Entry, Notes, Group opens it a second
    // time and is a duplicate. Any name that isn't a field is taken for a child, and the match is
    // case sensitive, so `group` is unknown. A no-break space is not XML whitespace and counts as
    // text, just like "x".
    const Case cases[] = {
        {"<Name/>", "missing field `UUID`"},
        {"<Notes/>", "missing field `UUID`"},
        {group_uuid, "missing field `Name`"},
        {head + "<Name>n</Name>", "duplicate field `Name`"},
        {head + entry_element + "<Notes/>" + group, "duplicate field `$value`"},
        {head + "<Subgroup/>", "unknown variant `Subgroup`, expected `Group` or `Entry`"},
        {head + "<group/>", "unknown variant `group`, expected `Group` or `Entry`"},
        {head + entry_element + "<Subgroup/>", "unknown variant `Subgroup`, expected `Group` or `Entry`"},
        {head + "x", "unknown variant `$text`, expected `Group` or `Entry`"},
        {head + "\u00A0", "unknown variant `$text`, expected `Group` or `Entry`"},
        {group_uuid + "x<Name/>", "unknown variant `$text`, expected `Group` or `Entry`"},
        {head + entry_element + "x" + entry_element, "unknown variant `$text`, expected `Group` or `Entry`"},
        // After the children run, too.
        {head + entry_element + "x", "unknown variant `$text`, expected `Group` or `Entry`"},
        {head + entry_element + "<Notes/>x", "unknown variant `$text`, expected `Group` or `Entry`"},
        {head + "<CustomIconUUID/>", "invalid length: expected 16 bytes, found 0"},
        {head + "<PreviousParentGroup/>", "invalid length: expected 16 bytes, found 0"},
        {head + "<IsExpanded>yes</IsExpanded>", "Invalid boolean string: yes"},
        {head + "<IconID>-1</IconID>", "error parsing: invalid digit found in string"},
        {head + "<Entry><Tags/></Entry>", "missing field `UUID`"},
        {head + "<Times><UsageCount>x</UsageCount></Times>", "error parsing: invalid digit found in string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(group_fault(c.body), c.fault) << c.body;
}

TEST(GroupElement, WrittenWithChildrenBeforePreviousParent)
{
    // The input order is scrambled on purpose, with PreviousParentGroup first and Times after the
    // children, so that the output can match only if the writer follows an order of its own.
    GroupElement g =
        group_of(head + "<PreviousParentGroup>AQEBAQEBAQEBAQEBAQEBAQ==</PreviousParentGroup>" + group + entry_element +
                 "<Times/><IsExpanded>true</IsExpanded><EnableSearching>false</EnableSearching>"
                 "<CustomData/><Tags>t</Tags>");
    // Absent Notes or IconID are left out, but an absent EnableAutoType or EnableSearching is
    // written as null. The inner group gains both nulls as well: its closing tag `</Group>` is 8
    // characters long, so cutting 8 off leaves it open for them to be added before it is closed
    // again.
    EXPECT_EQ(written(group_record, "Group", g),
              "<Group>" + head +
                  "<Tags>t</Tags><Times/><IsExpanded>True</IsExpanded><EnableAutoType>null</EnableAutoType>"
                  "<EnableSearching>False</EnableSearching><CustomData/>" +
                  group.substr(0, group.size() - 8) +
                  "<EnableAutoType>null</EnableAutoType>"
                  "<EnableSearching>null</EnableSearching></Group>" +
                  entry_element + "<PreviousParentGroup>AQEBAQEBAQEBAQEBAQEBAQ==</PreviousParentGroup></Group>");
}

std::string file_of(std::string_view body, std::string_view name = "KeePassFile")
{
    return "<" + std::string(name) + ">" + std::string(body) + "</" + std::string(name) + ">";
}

const std::string root = "<Root>" + group + "</Root>";

TEST(DocumentElement, MetaAndRootInEitherOrderUnderAnyName)
{
    EXPECT_EQ(fault_of(keepass_file_record, file_of("<Meta/>" + root)), "ok");
    EXPECT_EQ(fault_of(keepass_file_record, file_of(root + "<Meta/>", "Other")), "ok");
    // The Meta inside Extra goes unseen because an unknown element is skipped with all it
    // contains. If it were counted, the real Meta at the end would be a duplicate.
    EXPECT_EQ(fault_of(keepass_file_record, file_of("<Extra><Meta/></Extra>" + root + "<Meta a=\"1\"/>text")), "ok");
}

TEST(DocumentElement, Faults)
{
    struct Case {
        std::string xml;
        std::string_view fault;
    };
    // Meta is checked before Root, so an empty document element reports Meta. DeletionTime and
    // deletion_time are two spellings of one field, and giving both is a duplicate. DeletedObject
    // elements must stand in one run, so Other between two of them makes the second a duplicate
    // field.
    const Case cases[] = {
        {"", "unexpected `Event::Eof`"},
        {"text<KeePassFile/>", "invalid type: string \"text\", expected struct KeePassFile"},
        {file_of(""), "missing field `Meta`"},
        {file_of("<Meta/>"), "missing field `Root`"},
        {file_of(root), "missing field `Meta`"},
        {file_of("<Meta/><Meta/>" + root), "duplicate field `Meta`"},
        {file_of("<Meta/><Root/>"), "missing field `Group`"},
        {file_of("<Meta/><Root>" + group + group + "</Root>"), "duplicate field `Group`"},
        {file_of("<Meta/><Root>" + group + "<DeletedObjects><DeletedObject/></DeletedObjects></Root>"),
         "missing field `UUID`"},
        {file_of("<Meta/><Root>" + group + "<DeletedObjects><DeletedObject>" + group_uuid +
                 "<DeletionTime/><deletion_time/></DeletedObject></DeletedObjects></Root>"),
         "duplicate field `DeletionTime`"},
        {file_of("<Meta/><Root>" + group + "<DeletedObjects><DeletedObject>" + group_uuid +
                 "</DeletedObject><Other/><DeletedObject>" + group_uuid + "</DeletedObject></DeletedObjects></Root>"),
         "duplicate field `DeletedObject`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fault_of(keepass_file_record, c.xml), c.fault) << c.xml;
}

TEST(DocumentElement, DeletedObjectsElement)
{
    // The declaration binds the xsi prefix used by the nil case below.
    const std::string xsi = " " + std::string(kdbxmill::testing::xsi_declaration);
    const auto root_of = [&](std::string_view deleted) {
        return read_ok(keepass_file_record,
                       "<KeePassFile" + xsi + "><Meta/><Root>" + group + std::string(deleted) + "</Root></KeePassFile>")
            .root;
    };
    // No element and an empty element stay distinct: the first gives no value, the second a value
    // with an empty list.
    EXPECT_FALSE(root_of("").deleted_objects);
    EXPECT_TRUE(root_of("<DeletedObjects/>").deleted_objects->objects.empty());
    // An element marked nil is read as absent and its content is not checked. The DeletedObject
    // inside has no UUID, which would otherwise be a fault.
    EXPECT_FALSE(root_of("<DeletedObjects xsi:nil=\"true\"><DeletedObject/></DeletedObjects>").deleted_objects);
    // The first record uses the lower-case spelling of the time. The second has an unknown child,
    // which is skipped, a blank time, which reads as absent, and its UUID last.
    const Root r = root_of("<DeletedObjects><DeletedObject>" + group_uuid +
                           "<deletion_time>2020-01-02T03:04:05Z</deletion_time></DeletedObject>"
                           "<DeletedObject><Unknown/><DeletionTime> </DeletionTime>" +
                           group_uuid + "</DeletedObject></DeletedObjects>");
    ASSERT_EQ(r.deleted_objects->objects.size(), 2u);
    ASSERT_TRUE(r.deleted_objects->objects[0].deletion_time);
    EXPECT_EQ(r.deleted_objects->objects[0].deletion_time->form, TimestampForm::Text);
    EXPECT_FALSE(r.deleted_objects->objects[1].deletion_time);
}

// Nested groups: KeePassFile, Root and the root group are the first three of the 128 records.
std::string nested_groups(int groups)
{
    std::string xml;
    // All the opening tags come before the first closing one, so each group lies inside the one
    // before it and the depth grows by one per group.
    for (int i = 0; i < groups; ++i)
        xml += "<Group>" + head;
    for (int i = 0; i < groups; ++i)
        xml += "</Group>";
    return file_of("<Meta/><Root>" + xml + "</Root>");
}

TEST(DocumentElement, GroupNestingLimit)
{
    // KeePassFile and Root take two levels, so 126 groups reach 2 + 126 = 128 and still read,
    // while 127 make 129 and fail.
    EXPECT_EQ(fault_of(keepass_file_record, nested_groups(126)), "ok");
    EXPECT_EQ(fault_of(keepass_file_record, nested_groups(127)),
              "XML is too deeply nested, recursion limit of 128 exceeded");
}

}  // namespace
}  // namespace kdbxmill::xml_db
