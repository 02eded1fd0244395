// The reading and writing rules of the record framework, on small records declared here the way
// the document's element readers declare theirs.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/xml_db/kinds.hpp"
#include "format/xml_db/record.hpp"
#include "format/xml_db/times.hpp"
#include "support/test_constants.hpp"
#include "support/xml_support.hpp"

namespace kdbxmill::xml_db {
namespace {

// Drives the record framework through four small structs and their field tables, first reading XML
// text into them, then writing them out and reading the result back. Each table binds members to
// element or attribute names and to a kind that converts the value, and a record built from the
// table does the work in both directions. Most tests pass a fragment through helpers that wrap it
// in a Holder element and then check either the filled struct or the exact fault text. Later tests
// add a record whose children go to a kind defined here, and a helper that turns a Holder into
// XML.
struct Item {
    std::string key;
    bool enabled = false;
    std::optional<bool> flag;
    std::optional<std::uint64_t> count;
    std::optional<Uuid> strict_id;
    std::optional<Uuid> lenient_id;
};

// Filled from one element's own attribute and text rather than from child elements.
struct TextValue {
    bool is_protected = false;
    std::optional<std::string> text;
};

// Contains itself, which lets the depth tests nest one record type as deep as they like.
struct Node {
    std::string name;
    std::vector<Node> nodes;
};

struct Holder {
    Uuid uuid;
    std::string name;
    std::optional<std::string> notes;
    std::optional<TimesElement> times;
    std::vector<Item> items;
    std::optional<TextValue> value;
    std::optional<std::uint64_t> ref;
    std::optional<XmlTimestamp> deleted;
    std::optional<bool> searching;
    std::vector<Node> nodes;
};

// These come before the tables because a table takes records as template arguments, and
// node_fields even names the record that is built from it. Without extern, a const object would
// have to be initialised where it is first named.
extern const Record<Item> item_record;
extern const Record<TextValue> text_value_record;
extern const Record<Node> node_record;
extern const Record<Holder> holder_record;

// Key is the one field that must be present. Enabled falls back to its member default when its
// element is missing, while Flag stays empty, so a reader can tell an absent Flag from a false
// one. The two ids take the same text but treat an empty element differently.
const Field item_fields[] = {
    required_field<&Item::key, kind::text>("Key"),
    field<&Item::enabled, kind::boolean>("Enabled"),
    field<&Item::flag, kind::optional_boolean>("Flag"),
    field<&Item::count, kind::optional_number>("Count"),
    field<&Item::strict_id, kind::optional_uuid>("StrictId"),
    field<&Item::lenient_id, kind::optional_uuid_lenient>("LenientId"),
};
const Record<Item> item_record{"Item", item_fields};

// The names in this table also show up in faults: a repeated attribute is reported as
// `@Protected`, and the nameless content field as `$value`.
const Field text_value_fields[] = {
    attribute_field<&TextValue::is_protected, kind::flag>("@Protected"),
    content_field<&TextValue::text, kind::optional_text>(),
};
const Record<TextValue> text_value_record{"TextValue", text_value_fields};

// The table refers to node_record, which is itself constructed from this table. The earlier
// declaration makes that cycle possible.
const Field node_fields[] = {
    field<&Node::name, kind::text>("Name"),
    run_field<&Node::nodes, kind::record<node_record>>("Node"),
};
const Record<Node> node_record{"Node", node_fields};

// Table order matters twice: it decides which missing required field is reported first and the
// order in which child elements are written. absent_as makes an empty optional still produce an
// element, `<Times/>` for times and `<EnableSearching>null</EnableSearching>` for searching, where
// an empty Notes writes nothing.
const Field holder_fields[] = {
    required_field<&Holder::uuid, kind::uuid>("UUID"),
    required_field<&Holder::name, kind::text>("Name"),
    field<&Holder::notes, kind::optional_text>("Notes"),
    field<&Holder::times, kind::optional_record<times_record>>("Times").absent_as(""),
    run_field<&Holder::items, kind::record<item_record>>("Item"),
    field<&Holder::value, kind::optional_record<text_value_record>>("Value"),
    attribute_field<&Holder::ref, kind::optional_number>("@Ref"),
    field<&Holder::deleted, kind::optional_timestamp>("DeletionTime").also_named("deletion_time"),
    field<&Holder::searching, kind::optional_boolean>("EnableSearching").absent_as("null"),
    run_field<&Holder::nodes, kind::record<node_record>>("Node"),
};
const Record<Holder> holder_record{"Holder", holder_fields};

const std::string nil_uuid(kdbxmill::testing::nil_uuid_element);
const std::string xsi(kdbxmill::testing::xsi_declaration);

using kdbxmill::testing::fault_of;

// Gives the fault message for a Holder with this body, or "ok" when it reads without a fault, so
// one string comparison covers both outcomes.
std::string holder_fault(std::string_view body)
{
    return fault_of(holder_record, "<Holder>" + std::string(body) + "</Holder>");
}

// Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
// After a failed read the caller goes on with a default Holder, so its later checks may fail as
// well.
Holder holder_of(std::string_view body)
{
    auto result = holder_record.read_document("<Holder>" + std::string(body) + "</Holder>");
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return result ? std::move(*result) : Holder{};
}

TEST(XmlRecord, ReadsFieldsInAnyOrderByLocalName)
{
    // The prefixes k and x are not declared, yet the elements match by the part after the colon.
    // The unknown attribute on Name is passed over, and UUID may come last although it is first in
    // the table.
    const Holder h = holder_of(
        "\n  <k:Name ignored=\"1\">a &amp; b</k:Name>\n"
        "  <Notes> kept </Notes><!-- a comment -->\n"
        "  <Item><Key>one</Key><Enabled>True</Enabled></Item>\n"
        "  <x:Item><Flag>FALSE</Flag><Key/><Count>+7</Count></x:Item>\n"
        "  <UUID>ABEiM0RVZneImaq7zN3u/w==</UUID>\n");
    EXPECT_EQ(h.uuid.to_string(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(h.name, "a & b");
    EXPECT_EQ(h.notes, " kept ");
    ASSERT_EQ(h.items.size(), 2u);
    EXPECT_EQ(h.items[0].key, "one");
    EXPECT_TRUE(h.items[0].enabled);
    EXPECT_EQ(h.items[1].key, "");
    // Comparing with false also proves the value is present, since an empty optional is not equal
    // to false.
    EXPECT_EQ(h.items[1].flag, false);
    EXPECT_EQ(h.items[1].count, 7u);
    EXPECT_FALSE(h.times);
}

TEST(XmlRecord, UnknownChildrenAreSkippedWhole)
{
    // The skipped element contains names that Holder knows. If they leaked out, its Name would
    // make the later one a duplicate and its Item would fail for lack of a Key. The lower-case
    // name is likewise unknown, so it does not count as a second Name.
    const Holder h = holder_of(nil_uuid +
                               "<Extension><Name>not mine</Name><Count>bad</Count><Item/>"
                               "<deep><deeper>text</deeper></deep></Extension>"
                               "<Name>mine</Name><name>lower case is another name</name>");
    EXPECT_EQ(h.name, "mine");
    EXPECT_TRUE(h.items.empty());
}

TEST(XmlRecord, BlankAndEmptyValues)
{
    // The no-break space counts as white space here, so Notes is absent. Blanks around real text
    // are kept, as " kept " shows in the test above.
    const Holder h = holder_of(nil_uuid + "<Name>   </Name><Notes>\u00A0</Notes>");
    EXPECT_EQ(h.name, "");  // white space only delivers no text
    EXPECT_FALSE(h.notes);
    EXPECT_FALSE(holder_of(nil_uuid + "<Name/><Notes/>").notes);
    EXPECT_FALSE(holder_of(nil_uuid + "<Name/><Notes></Notes>").notes);
}

TEST(XmlRecord, DuplicateFailsBeforeTheSecondContent)
{
    const std::string head = nil_uuid + "<Name>n</Name>";
    EXPECT_EQ(holder_fault(head + "<Name>again</Name>"), "duplicate field `Name`");
    // The second element's content is itself faulty. Getting the duplicate fault instead of one
    // about mixed content shows that the name is checked before the content is read.
    EXPECT_EQ(holder_fault(head + "<Name><mixed/></Name>"), "duplicate field `Name`");
    EXPECT_EQ(holder_fault(head + "<Notes>a</Notes><Notes><b/></Notes>"), "duplicate field `Notes`");
    EXPECT_EQ(holder_fault(head + "<Times/><Times><CreationTime>bad</CreationTime></Times>"),
              "duplicate field `Times`");
    // An absent value still counts as met.
    EXPECT_EQ(holder_fault(head + "<Notes/><Notes>x</Notes>"), "duplicate field `Notes`");
    EXPECT_EQ(holder_fault(head + "<EnableSearching>null</EnableSearching><EnableSearching/>"),
              "duplicate field `EnableSearching`");
    EXPECT_EQ(holder_fault(nil_uuid + nil_uuid), "duplicate field `UUID`");
}

TEST(XmlRecord, MissingFieldsInDeclarationOrder)
{
    // Required fields are checked once the record has ended, in table order, so UUID is named
    // although Name is missing too.
    EXPECT_EQ(holder_fault(""), "missing field `UUID`");
    EXPECT_EQ(holder_fault("<Name>n</Name>"), "missing field `UUID`");
    EXPECT_EQ(holder_fault(nil_uuid), "missing field `Name`");
    // The inner record is completed first, so its missing Key ends the read while Holder is still
    // open.
    EXPECT_EQ(holder_fault(nil_uuid + "<Name/><Item><Count>1</Count></Item>"),
              "missing field `Key`");
    EXPECT_EQ(holder_fault(nil_uuid + "<Name/>"), "ok");
}

TEST(XmlRecord, RunsAreOneStretchOfSiblings)
{
    const std::string head = nil_uuid + "<Name/>";
    const std::string item = "<Item><Key>k</Key></Item>";
    // White space and comments between items leave the run open.
    EXPECT_EQ(holder_of(head + item + "\n " + item + "<!-- c -->" + item).items.size(), 3u);
    // Anything else between two items closes the run, whether a known element, stray text or an
    // unknown element. The next Item then counts as a second occurrence of the field.
    EXPECT_EQ(holder_fault(head + item + "<Notes/>" + item), "duplicate field `Item`");
    EXPECT_EQ(holder_fault(head + item + "stray" + item), "duplicate field `Item`");
    EXPECT_EQ(holder_fault(head + item + "<Unknown/>" + item), "duplicate field `Item`");
    // Stray text elsewhere in a record is ignored.
    EXPECT_EQ(holder_fault(head + "stray" + item + "<Notes/>stray"), "ok");
}

TEST(XmlRecord, NilMakesOptionalValuesAbsent)
{
    // Built by hand because the xsi prefix has to be declared on the Holder start tag, which
    // holder_fault and holder_of do not let a test change.
    const std::string head = "<Holder " + xsi + ">" + nil_uuid;
    auto read = [&](std::string_view body) {
        return holder_record.read_document(head + std::string(body) + "</Holder>");
    };
    // The bad CreationTime would fail if it were read, so success shows that the content of a nil
    // element is skipped, not parsed.
    const auto nil_times = read("<Name/><Times xsi:nil=\"true\"><CreationTime>bad</CreationTime></Times>");
    ASSERT_TRUE(nil_times) << nil_times.error().message();
    EXPECT_FALSE(nil_times->times);

    const auto nil_notes = read("<Notes xsi:nil=\"1\">text</Notes><Name/>");
    ASSERT_TRUE(nil_notes);
    EXPECT_FALSE(nil_notes->notes);

    const auto not_nil = read("<Notes xsi:nil=\"false\">text</Notes><Name/>");
    ASSERT_TRUE(not_nil);
    EXPECT_EQ(not_nil->notes, "text");

    // Required kinds ignore it.
    const auto required = read("<Name xsi:nil=\"true\">still here</Name>");
    ASSERT_TRUE(required);
    EXPECT_EQ(required->name, "still here");

    // A nil child still counts as met.
    const auto again = read("<Name/><Notes xsi:nil=\"true\"/><Notes>x</Notes>");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "duplicate field `Notes`");
}

TEST(XmlRecord, StrictAndLenientOptionalUuids)
{
    const std::string head = nil_uuid + "<Name/><Item><Key/>";
    // Empty text decodes to zero bytes, which the strict kind reports as a wrong length. The
    // lenient kind takes the same element as absent.
    EXPECT_EQ(holder_fault(head + "<StrictId/></Item>"), "invalid length: expected 16 bytes, found 0");
    // In UTF-8 the no-break space is the bytes 194 and 160, so decoding stops at 194 at offset 0.
    // The strict kind therefore does not drop this blank first, unlike optional text.
    EXPECT_EQ(holder_fault(head + "<StrictId>\u00A0</StrictId></Item>"), "Invalid symbol 194, offset 0.");
    EXPECT_EQ(holder_fault(head + "<LenientId/></Item>"), "ok");
    EXPECT_EQ(holder_fault(head + "<LenientId>\u00A0</LenientId></Item>"), "ok");
    // An explicit nil still makes a strict id absent, because that is settled before its text is
    // decoded.
    EXPECT_EQ(fault_of(holder_record,
                       "<Holder " + xsi + ">" + head + "<StrictId xsi:nil=\"true\"/></Item></Holder>"),
              "ok");
}

TEST(XmlRecord, ValueFaultsCarryTheirMessages)
{
    const std::string head = nil_uuid + "<Name/><Item><Key/>";
    EXPECT_EQ(holder_fault(head + "<Count>-1</Count></Item>"),
              "error parsing: invalid digit found in string");
    // The plain boolean has no absent state, so an empty element is a fault and not false.
    EXPECT_EQ(holder_fault(head + "<Enabled/></Item>"), "Invalid boolean string: ");
    EXPECT_EQ(holder_fault(head + "<Flag>yes</Flag></Item>"), "Invalid boolean string: yes");
    // The optional boolean takes the word null, in capitals too, as absent.
    EXPECT_EQ(holder_fault(head + "<Flag>NULL</Flag></Item>"), "ok");
    // With fractional seconds the value is not taken as a text timestamp, though the same form
    // without them is accepted in the alias test. It is then decoded as base64 and fails at the
    // first hyphen, character 45, which follows the four digits of the year.
    EXPECT_EQ(holder_fault(nil_uuid + "<Name/><Times><ExpiryTime>2020-01-02T03:04:05.123Z</ExpiryTime></Times>"),
              "Invalid symbol 45, offset 4.");
}

TEST(XmlRecord, ElementsInsideValuesAreMixedContent)
{
    EXPECT_EQ(holder_fault(nil_uuid + "<Name>a<b/>c</Name>"),
              "cannot deserialize primitive type from mixed content, found unexpected tag <b>");
    // The message keeps the prefix as written, although field matching ignores prefixes.
    EXPECT_EQ(holder_fault(nil_uuid + "<Name><k:b>x</k:b></Name>"),
              "cannot deserialize primitive type from mixed content, found unexpected tag <k:b>");
}

TEST(XmlRecord, TextContentAndAttributes)
{
    const std::string head = nil_uuid + "<Name/>";
    // Attributes match by local name as elements do, and the unknown one is passed over. The
    // blanks around the text are part of the value.
    const Holder h = holder_of(head + "<Value Other=\"x\" p:Protected=\"TRUE\"> secret </Value>");
    ASSERT_TRUE(h.value);
    EXPECT_TRUE(h.value->is_protected);
    EXPECT_EQ(h.value->text, " secret ");

    // An empty element still yields a TextValue, with only its text absent. That differs from a
    // missing Value element, which leaves the outer optional empty.
    const Holder empty = holder_of(head + "<Value/>");
    ASSERT_TRUE(empty.value);
    EXPECT_FALSE(empty.value->is_protected);
    EXPECT_FALSE(empty.value->text);
    EXPECT_FALSE(holder_of(head + "<Value>\u00A0</Value>").value->text);

    // The outcome depends on order. Once abc has filled the content field, the element is a second
    // piece of content and so a duplicate. When the element comes first, the field tries to read
    // it as text and refuses it.
    EXPECT_EQ(holder_fault(head + "<Value>abc<x/></Value>"), "duplicate field `$value`");
    EXPECT_EQ(holder_fault(head + "<Value><x/>abc</Value>"),
              "cannot deserialize primitive type from mixed content, found unexpected tag <x>");
    EXPECT_EQ(holder_fault(head + "<Value Protected=\"\">x</Value>"), "Invalid boolean string: ");
    // The two attributes differ only in prefix, so by local name they are the same field given
    // twice.
    EXPECT_EQ(holder_fault(head + "<Value a:Protected=\"1\" b:Protected=\"0\"/>"),
              "duplicate field `@Protected`");
}

TEST(XmlRecord, AttributeValuesUseTheirKind)
{
    // Sets the attribute on the document element itself, whose start tag is fixed in the other
    // helpers.
    const auto with_ref = [](std::string_view ref) {
        return "<Holder Ref=\"" + std::string(ref) + "\"><Name/>" + nil_uuid + "</Holder>";
    };
    EXPECT_EQ(holder_of(std::string("<Name/>") + nil_uuid).ref, std::nullopt);
    EXPECT_EQ(holder_record.read_document(with_ref("7"))->ref, 7u);
    // An empty attribute is absent for an optional number, but the leading blank in the next case
    // is not trimmed and fails as a digit.
    EXPECT_EQ(holder_record.read_document(with_ref(""))->ref, std::nullopt);
    EXPECT_EQ(fault_of(holder_record, with_ref(" 7")), "error parsing: invalid digit found in string");
}

TEST(XmlRecord, AliasNamesTheSameField)
{
    const std::string head = nil_uuid + "<Name/>";
    const Holder h = holder_of(head + "<deletion_time>2020-01-02T03:04:05Z</deletion_time>");
    ASSERT_TRUE(h.deleted);
    EXPECT_EQ(h.deleted->form, TimestampForm::Text);
    // Either spelling marks the one field as met, even with an empty value, and the fault gives
    // the main name whichever came second.
    EXPECT_EQ(holder_fault(head + "<DeletionTime/><deletion_time/>"), "duplicate field `DeletionTime`");
    EXPECT_EQ(holder_fault(head + "<deletion_time/><DeletionTime/>"), "duplicate field `DeletionTime`");
}

// Each Node opens inside the one before it, after that one's Name, and all are closed at the end.
// A depth of 2 gives `<Node><Name>n</Name><Node><Name>n</Name></Node></Node>`.
std::string nested_nodes(int depth)
{
    std::string xml;
    for (int i = 0; i < depth; ++i)
        xml += "<Node><Name>n</Name>";
    for (int i = 0; i < depth; ++i)
        xml += "</Node>";
    return xml;
}

TEST(XmlRecord, AtMost128RecordsOpen)
{
    const std::string head = nil_uuid + "<Name/>";
    // The document element is the first record.
    EXPECT_EQ(holder_fault(head + nested_nodes(127)), "ok");
    // Holder plus 128 nodes makes 129 open records, one over the limit, while the 127 above reach
    // exactly 128.
    EXPECT_EQ(holder_fault(head + nested_nodes(128)),
              "XML is too deeply nested, recursion limit of 128 exceeded");
    // A skipped element holding elements is a record too: a document nested too deep is refused
    // whether it is read or skipped (and skipping it costs no memory of its depth).
    const auto nest = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i)
            xml += "<u>";
        for (int i = 0; i < depth; ++i)
            xml += "</u>";
        return xml;
    };
    // The innermost of the 128 elements holds no element and so is not counted: 127 plus Holder
    // makes 128. One level more gives 129 and fails.
    EXPECT_EQ(holder_fault(head + nest(128)), "ok");
    EXPECT_EQ(holder_fault(head + nest(129)), "XML is too deeply nested, recursion limit of 128 exceeded");
    EXPECT_EQ(holder_fault(head + nest(100000)), "XML is too deeply nested, recursion limit of 128 exceeded");
    // A value or a skipped element without elements inside is no record: either may stand in the
    // deepest record.
    const auto deepest_holds = [](std::string_view inside) {
        // Puts the given XML inside the 127th Node, where Holder and the nodes already use all 128
        // places.
        std::string xml;
        for (int i = 0; i < 127; ++i)
            xml += "<Node><Name>n</Name>";
        xml += inside;
        for (int i = 0; i < 127; ++i)
            xml += "</Node>";
        return xml;
    };
    EXPECT_EQ(holder_fault(head + deepest_holds("<u>text</u><v/>")), "ok");
    // Here u holds an element, which makes it the 129th record.
    EXPECT_EQ(holder_fault(head + deepest_holds("<u><v/></u>")), "XML is too deeply nested, recursion limit of 128 exceeded");
    // Depth is counted as records close again: many siblings at the limit are fine.
    EXPECT_EQ(holder_fault(head + nested_nodes(127) + "<Notes/>"), "ok");
}

TEST(XmlRecord, DocumentLevelFaults)
{
    // An empty document and one with just a declaration and comments end the same way, with no
    // element to read.
    EXPECT_EQ(fault_of(holder_record, ""), "unexpected `Event::Eof`");
    EXPECT_EQ(fault_of(holder_record, "<?xml version=\"1.0\"?>\n<!-- only this -->\n"),
              "unexpected `Event::Eof`");
    EXPECT_EQ(fault_of(holder_record, "hello"),
              "invalid type: string \"hello\", expected struct Holder");
    // The reported string runs up to the tag, including the blank before it.
    EXPECT_EQ(fault_of(holder_record, "hello <Holder/>"),
              "invalid type: string \"hello \", expected struct Holder");
    // The input has 15 characters, so column 16 is the position just after its end.
    EXPECT_EQ(fault_of(holder_record, "<Holder><Name/>"), "no element found at line 1, column 16");
    // The document element's name is not checked.
    EXPECT_EQ(fault_of(holder_record, "<Other><Name/>" + nil_uuid + "</Other>"), "ok");
    // A second document element is malformed XML.
    EXPECT_EQ(fault_of(holder_record, "<Other><Name/>" + nil_uuid + "</Other><Other/>"),
              "junk after document element at line 1, column 60");
}

// A content run in the manner of a group's children: <Part> items in document order; any other
// element or text is refused by the item kind.
struct Parts {
    std::optional<std::string> title;
    std::vector<std::string> parts;
};

// A kind supplies the Value type plus read and write. This one also decides which children may
// stand in the run, by looking at the event before it takes any text.
struct PartKind {
    using Value = std::string;
    Result<std::string, XmlReadError> read(XmlCursor& cursor, const XmlEvent& event) const
    {
        const std::string name = event.is(XmlEvent::Kind::Text) ? "$text" : std::string(event.local_name());
        if (name != "Part")
            return fail(XmlReadError::unknown_variant(name, {"Part"}));
        return cursor.read_text();
    }
    // The name argument is ignored because a content run has no element name of its own, so the
    // kind must write the tag itself.
    void write(XmlWriter& out, std::string_view, const std::string& value, const char*) const
    {
        out.text_element("Part", value);
    }
};
constexpr PartKind part_kind;

// Title is claimed by name. Other children go to the content run, so an unknown element here is
// refused by the kind instead of being skipped as in Holder.
const Field parts_fields[] = {
    field<&Parts::title, kind::optional_text>("Title"),
    content_run_field<&Parts::parts, part_kind>(),
};
const Record<Parts> parts_record{"Parts", parts_fields};

TEST(XmlRecord, UnknownVariantNamesWhatWasExpected)
{
    // The wording follows the number of choices: two are joined by "or", and three are listed
    // after "one of". PartKind, with a single choice, gives just that name.
    EXPECT_EQ(XmlReadError::unknown_variant("Subgroup", {"Group", "Entry"}).message(),
              "unknown variant `Subgroup`, expected `Group` or `Entry`");
    EXPECT_EQ(XmlReadError::unknown_variant("$text", {"A", "B", "C"}).message(),
              "unknown variant `$text`, expected one of `A`, `B`, `C`");
}

TEST(XmlRecord, ContentRuns)
{
    const auto parts = parts_record.read_document("<P><Part>a</Part><Part>b</Part><Title>t</Title></P>");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->parts, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parts->title, "t");
    EXPECT_EQ(fault_of(parts_record, "<P><Part>a</Part><Other/></P>"), "unknown variant `Other`, expected `Part`");
    EXPECT_EQ(fault_of(parts_record, "<P>text<Part>a</Part></P>"), "unknown variant `$text`, expected `Part`");
    EXPECT_EQ(fault_of(parts_record, "<P><Part>a</Part>\n <Part>b</Part></P>"), "ok");
    // Title closes the run just as another sibling does in a named run, and the fault uses the
    // content field's name `$value`.
    EXPECT_EQ(fault_of(parts_record, "<P><Part>a</Part><Title/><Part>b</Part></P>"), "duplicate field `$value`");
    // Text is the item kind's to refuse, also once the run is over.
    EXPECT_EQ(fault_of(parts_record, "<P><Part>a</Part><Title/>text</P>"), "unknown variant `$text`, expected `Part`");
    EXPECT_EQ(fault_of(parts_record, "<P><Part>a</Part>text</P>"), "unknown variant `$text`, expected `Part`");
}

// A failed write comes back as text starting with "fault: ", so a comparison with expected XML
// fails and shows the reason. The element name Holder is chosen here by the caller and is not
// taken from the record.
std::string written(const Holder& h)
{
    XmlWriter out;
    holder_record.write(out, "Holder", h);
    auto bytes = std::move(out).finish();
    return bytes ? std::string(bytes->view()) : "fault: " + bytes.error().message();
}

TEST(XmlRecord, WritesAttributesThenFieldsInTableOrder)
{
    Holder h;
    h.name = "n";
    h.ref = 3;
    h.times = TimesElement{};
    Item item;
    item.key = "k";
    item.enabled = true;
    h.items.push_back(item);
    h.value = TextValue{};
    h.value->text = "v";
    // Ref goes into the start tag although it stands seventh in the table. The absent notes, flag,
    // count, ids and deletion time write nothing, and neither does an attribute flag that is
    // false.
    EXPECT_EQ(written(h),
              "<Holder Ref=\"3\"><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>n</Name><Times/>"
              "<Item><Key>k</Key><Enabled>True</Enabled></Item><Value>v</Value>"
              "<EnableSearching>null</EnableSearching></Holder>");
    h.value->is_protected = true;
    h.value->text.reset();
    h.searching = false;
    h.items.clear();
    h.times.reset();
    h.name.clear();
    h.ref.reset();
    // Times was reset, yet `<Times/>` remains because its absent form is an empty element. Name is
    // a plain string, so it is written even when empty. Value keeps its element to carry the
    // attribute, though it has no text.
    EXPECT_EQ(written(h),
              "<Holder><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name/><Times/><Value Protected=\"True\"/>"
              "<EnableSearching>False</EnableSearching></Holder>");
}

TEST(XmlRecord, WrittenRecordsReadBack)
{
    const Holder original = holder_of(
        "<UUID>ABEiM0RVZneImaq7zN3u/w==</UUID><Name>a &lt; b</Name><Notes>\tx\n</Notes>"
        "<Times><UsageCount>4</UsageCount><Expires>true</Expires><CreationTime>2024-01-01T00:00:00Z</CreationTime></Times>"
        "<Item><Key>k</Key><Count>5</Count><LenientId>AAAAAAAAAAAAAAAAAAAAAA==</LenientId></Item>"
        "<Node><Name>outer</Name><Node><Name>inner</Name></Node></Node>");
    const auto again = holder_record.read_document(written(original));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->uuid, original.uuid);
    EXPECT_EQ(again->name, "a < b");
    EXPECT_EQ(again->notes, "\tx\n");
    ASSERT_TRUE(again->times);
    EXPECT_EQ(again->times->usage_count, 4u);
    EXPECT_EQ(again->times->expires, true);
    // Instants are compared without their form, because writing changes the form: the date went in
    // as text and comes back as Kdbx4.
    EXPECT_EQ(again->times->creation_time->instant, original.times->creation_time->instant);
    EXPECT_EQ(again->times->creation_time->form, TimestampForm::Kdbx4);
    ASSERT_EQ(again->items.size(), 1u);
    EXPECT_EQ(again->items[0].count, 5u);
    // An id of all zero bytes is a present value and must not come back as absent.
    EXPECT_EQ(again->items[0].lenient_id, Uuid{});
    ASSERT_EQ(again->nodes.size(), 1u);
    ASSERT_EQ(again->nodes[0].nodes.size(), 1u);
    EXPECT_EQ(again->nodes[0].nodes[0].name, "inner");
}

TEST(XmlRecord, ForbiddenCharactersDoNotSurviveAWrite)
{
    Holder h;
    h.name = "Ti\x01tle";
    // The literal is split because a hex escape takes every hex digit after it, so b and c would
    // otherwise be swallowed. The bytes EF BF BE are U+FFFE, which XML 1.0 forbids along with most
    // control characters. Tab and line feed are allowed and survive in the test above.
    h.notes = "a\x0b\x0c\x1f" "b\xEF\xBF\xBE" "c";
    const std::string xml = written(h);
    const auto again = holder_record.read_document(xml);
    // A successful read shows that the writer dropped the characters, since an XML parser would
    // reject them.
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->name, "Title");
    EXPECT_EQ(again->notes, "abc");
}

}  // namespace
}  // namespace kdbxmill::xml_db
