// The `Entry` element and its `String`, `Binary`, `AutoType` and `History` children, read into
// records (nothing decrypted yet) and written back.

#include <gtest/gtest.h>

#include "format/xml_db/entry.hpp"
#include "support/xml_support.hpp"
#include "support/test_constants.hpp"

namespace kdbxmill::xml_db {
namespace {

using kdbxmill::testing::element;
using kdbxmill::testing::fault_of;
using kdbxmill::testing::read_ok;
using kdbxmill::testing::written;

// An entry without a UUID is refused, so the helpers put this one in front of each body and tests
// can name just the elements they are about.
const std::string entry_uuid(kdbxmill::testing::nil_uuid_element);

EntryElement entry_of(std::string_view body)
{
    return read_ok(entry_record, element("Entry", entry_uuid + std::string(body)));
}

// Returns the text of the fault that reading the entry ends in. Passing false for with_uuid leaves
// the UUID out, which is how its absence is tested.
std::string entry_fault(std::string_view body, bool with_uuid = true)
{
    return fault_of(entry_record, element("Entry", (with_uuid ? entry_uuid : "") + std::string(body), true));
}

// Takes the whole Value element, not just its text, so callers can vary attributes and empty
// forms. Neither argument is escaped; both must already be valid XML.
std::string string_of(std::string_view key, std::string_view value_element)
{
    return "<String><Key>" + std::string(key) + "</Key>" + std::string(value_element) + "</String>";
}

TEST(EntryElement, OnlyUuid)
{
    const EntryElement e = entry_of("");
    EXPECT_TRUE(e.strings.empty());
    EXPECT_TRUE(e.binaries.empty());
    EXPECT_FALSE(e.auto_type);
    EXPECT_FALSE(e.history);
    EXPECT_FALSE(e.times);
    // One combined check for the remaining optionals: any of them being set fails it, without
    // saying which.
    EXPECT_FALSE(e.icon_id || e.custom_icon_uuid || e.foreground_color || e.override_url || e.tags ||
                 e.quality_check || e.previous_parent_group || e.custom_data);
}

TEST(EntryElement, FieldsAndRunsInDocumentOrder)
{
    // The unknown Extension is skipped with its whole subtree, so the String inside it must not be
    // counted, and stray text between elements is passed over. The third String has its Value
    // before its Key. Ref is trimmed and may carry a plus sign, so " +7 " reads as 7, and text
    // inside the Binary's Value is dropped.
    const EntryElement e = entry_of(
        "<Extension><Deep><String>not mine</String></Deep></Extension>stray"
        "<ForegroundColor>#00FF00</ForegroundColor><QualityCheck>False</QualityCheck>" +
        string_of("Title", "<Value>t</Value>") + "\n  " + string_of("Notes", "<Value/>") +
        "<String><Value Protected=\"True\">c2VjcmV0</Value><Key>Password</Key></String>"
        "<Binary><Key>a.txt</Key><Value Ref=\" +7 \">inline data ignored</Value></Binary>"
        "<IconID>18446744073709551615</IconID><Tags>a;b</Tags>");
    ASSERT_EQ(e.strings.size(), 3u);
    EXPECT_EQ(e.strings[0].key, "Title");
    EXPECT_EQ(e.strings[0].value.text, "t");
    EXPECT_EQ(e.strings[1].key, "Notes");
    EXPECT_FALSE(e.strings[1].value.text);
    EXPECT_FALSE(e.strings[1].value.is_protected);
    EXPECT_TRUE(e.strings[2].value.is_protected);
    // Still the base64 text from the document: reading marks the value as protected but neither
    // decodes nor decrypts it.
    EXPECT_EQ(e.strings[2].value.text, "c2VjcmV0");
    ASSERT_EQ(e.binaries.size(), 1u);
    EXPECT_EQ(e.binaries[0].value.ref, 7u);
    EXPECT_EQ(e.foreground_color, (Color{0, 255, 0}));
    EXPECT_EQ(e.quality_check, false);
    // 2^64 - 1, the largest value a 64-bit icon number can hold.
    EXPECT_EQ(e.icon_id, 18446744073709551615u);
    EXPECT_EQ(e.tags, "a;b");
}

TEST(EntryElement, EmptyOptionalValuesAreAbsent)
{
    // Whitespace alone counts as empty, as OverrideURL shows. This leniency has limits: an empty
    // CustomIconUUID is a fault in the Faults table.
    const EntryElement e = entry_of("<ForegroundColor/><OverrideURL> </OverrideURL><Tags/><QualityCheck/>");
    EXPECT_FALSE(e.foreground_color || e.override_url || e.tags || e.quality_check);
}

TEST(EntryElement, StringValueForms)
{
    struct Case {
        std::string_view value;
        bool is_protected;
        std::optional<std::string> text;
    };
    // Protected accepts True in different letter cases as well as 1, and other attributes are
    // ignored. A value of only spaces has no text, but spaces around real text are kept, so " x "
    // stays three characters long.
    const Case cases[] = {
        {"<Value>  </Value>", false, std::nullopt},
        {"<Value Protected=\"True\"/>", true, std::nullopt},
        {"<Value Protected=\"TRUE\">x</Value>", true, "x"},
        {"<Value Protected=\"1\">x</Value>", true, "x"},
        {"<Value Protected=\"False\">x</Value>", false, "x"},
        {"<Value Protected=\"0\"> x </Value>", false, " x "},
        {"<Value Other=\"True\">x</Value>", false, "x"},
    };
    for (const Case& c : cases) {
        // The second String checks that an unknown child is skipped and that an empty Key is
        // present with the text "", not missing.
        const EntryElement e = entry_of(string_of("K", c.value) + "<String><Unknown/><Key/><Value/></String>");
        ASSERT_EQ(e.strings.size(), 2u) << c.value;
        EXPECT_EQ(e.strings[0].value.is_protected, c.is_protected) << c.value;
        EXPECT_EQ(e.strings[0].value.text, c.text) << c.value;
        EXPECT_EQ(e.strings[1].key, "");
    }
}

TEST(EntryElement, Faults)
{
    struct Case {
        std::string body;
        // The complete message, compared exactly, so both the wording and the choice of which
        // fault is reported first are fixed.
        std::string_view fault;
    };
    const std::string s = string_of("K", "<Value/>");
    const std::string b = "<Binary><Key>k</Key><Value Ref=\"0\"/></Binary>";
    // Association elements, and the entries of a History, must stand together: another element or
    // text between two of them makes the second a duplicate field. String and Binary have no such
    // rule. Protected is not trimmed, so " True" fails. In Value, text followed by an element
    // gives the $value fault, while an element at the start gives the mixed-content one. The Ref
    // 18446744073709551616 is 2^64, one more than fits.
    const Case cases[] = {
        {"<Times/><Times/>", "duplicate field `Times`"},
        {"<ForegroundColor>green</ForegroundColor>", "Cannot parse color: 'green'"},
        {"<QualityCheck>no</QualityCheck>", "Invalid boolean string: no"},
        {"<CustomIconUUID/>", "invalid length: expected 16 bytes, found 0"},
        {"<PreviousParentGroup></PreviousParentGroup>", "invalid length: expected 16 bytes, found 0"},
        {"<String><Key>K</Key></String>", "missing field `Value`"},
        {"<String><Value/></String>", "missing field `Key`"},
        {"<String><Key>a</Key><Key>b</Key><Value/></String>", "duplicate field `Key`"},
        {"<String><Key>K<b/></Key><Value/></String>",
         "cannot deserialize primitive type from mixed content, found unexpected tag <b>"},
        {string_of("K", "<Value><b/>x</Value>"),
         "cannot deserialize primitive type from mixed content, found unexpected tag <b>"},
        {string_of("K", "<Value>x<b/></Value>"), "duplicate field `$value`"},
        {string_of("K", "<Value Protected=\"yes\"/>"), "Invalid boolean string: yes"},
        {string_of("K", "<Value Protected=\"\"/>"), "Invalid boolean string: "},
        {string_of("K", "<Value Protected=\" True\"/>"), "Invalid boolean string:  True"},
        {"<Binary><Key>k</Key><Value>aW5saW5l</Value></Binary>", "missing field `@Ref`"},
        {"<Binary><Key>k</Key><Value Ref=\"7a\"/></Binary>", "invalid type: string \"7a\", expected usize"},
        {"<Binary><Key>k</Key><Value Ref=\"-1\"/></Binary>", "invalid type: string \"-1\", expected usize"},
        {"<Binary><Key>k</Key><Value Ref=\"\"/></Binary>", "invalid type: string \"\", expected usize"},
        {"<Binary><Key>k</Key><Value Ref=\"18446744073709551616\"/></Binary>",
         "invalid type: string \"18446744073709551616\", expected usize"},
        {"<Binary><Value Ref=\"1\"/></Binary>", "missing field `Key`"},
        {"<AutoType><Enabled/></AutoType>", "Invalid boolean string: "},
        {"<AutoType><Association><KeystrokeSequence/></Association></AutoType>", "missing field `Window`"},
        {"<AutoType><Association><Window>w</Window></Association></AutoType>", "missing field `KeystrokeSequence`"},
        {"<AutoType><Association><Window/><KeystrokeSequence/></Association><DefaultSequence/>"
         "<Association><Window/><KeystrokeSequence/></Association></AutoType>",
         "duplicate field `Association`"},
        {"<AutoType><Association><Window/><KeystrokeSequence/></Association>x"
         "<Association><Window/><KeystrokeSequence/></Association></AutoType>",
         "duplicate field `Association`"},
        {"<AutoType><DataTransferObfuscation>x</DataTransferObfuscation></AutoType>",
         "error parsing: invalid digit found in string"},
        {"<History><Entry>" + entry_uuid + "</Entry><Other/><Entry>" + entry_uuid + "</Entry></History>",
         "duplicate field `Entry`"},
        {"<History><Entry><Tags/></Entry></History>", "missing field `UUID`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry_fault(c.body), c.fault) << c.body;
    // Here the Entry itself lacks the UUID; the last row of the table checks the same rule for an
    // entry inside a history.
    EXPECT_EQ(entry_fault("<Tags/>", false), "missing field `UUID`");
}

// Other writers add fields after other elements, even after the history: every run counts, in
// document order, and each field knows its place relative to the history.
TEST(EntryElement, StringAndBinaryRunsMayRepeat)
{
    const std::string b = "<Binary><Key>k</Key><Value Ref=\"0\"/></Binary>";
    // The strings come in three runs, split by a Binary and by the History with its neighbours,
    // with stray text inside the second run. The same Binary stands on both sides of the History.
    const EntryElement e = entry_of(string_of("A", "<Value/>") + b + string_of("B", "<Value/>") + "stray" +
                             string_of("C", "<Value/>") + "<History/>" + b + "<Tags/>" + string_of("D", "<Value/>"));
    ASSERT_EQ(e.strings.size(), 4u);
    // Joining the keys checks the order across all the runs in one comparison.
    EXPECT_EQ(e.strings[0].key + e.strings[1].key + e.strings[2].key + e.strings[3].key, "ABCD");
    EXPECT_EQ(e.binaries.size(), 2u);
    ASSERT_TRUE(e.history);
    // Positions of strings and of the history share one scale, so comparing them tells which came
    // first: C stands before the history and D after it.
    EXPECT_LT(e.strings[2].value.document_position, e.history->document_position);
    EXPECT_GT(e.strings[3].value.document_position, e.history->document_position);
}

TEST(EntryElement, AutoTypeElement)
{
    // An AutoType without Enabled reads as not enabled, and an empty DefaultSequence is absent. An
    // empty KeystrokeSequence differs: it is required, and below it reads as the text "".
    const EntryElement only_sequence = entry_of("<AutoType><DefaultSequence/></AutoType>");
    ASSERT_TRUE(only_sequence.auto_type);
    EXPECT_FALSE(only_sequence.auto_type->enabled);
    EXPECT_FALSE(only_sequence.auto_type->data_transfer_obfuscation);
    EXPECT_FALSE(only_sequence.auto_type->default_sequence);
    EXPECT_TRUE(only_sequence.auto_type->associations.empty());

    // The second Association has its children in reverse order, which must not matter.
    const EntryElement full = entry_of(
        "<AutoType><Enabled>True</Enabled><DataTransferObfuscation>2</DataTransferObfuscation>"
        "<Association><Window>Firefox</Window><KeystrokeSequence/></Association>"
        "<Association><KeystrokeSequence>{TAB}</KeystrokeSequence><Window>x</Window></Association></AutoType>");
    ASSERT_TRUE(full.auto_type);
    EXPECT_TRUE(full.auto_type->enabled);
    EXPECT_EQ(full.auto_type->data_transfer_obfuscation, 2u);
    ASSERT_EQ(full.auto_type->associations.size(), 2u);
    EXPECT_EQ(full.auto_type->associations[0].window, "Firefox");
    EXPECT_EQ(full.auto_type->associations[0].keystroke_sequence, "");
    EXPECT_EQ(full.auto_type->associations[1].keystroke_sequence, "{TAB}");
}

TEST(EntryElement, NilAutoTypeAndHistory)
{
    const auto read = [](std::string_view body) {
        return read_ok(entry_record, element("Entry", entry_uuid + std::string(body), true));
    };
    // A nil element is treated as absent and its content is not checked: "bad" is no boolean and
    // the Entry in the nil History has no UUID, yet neither is a fault. Both true and 1 mean nil;
    // false leaves the element present, even when empty.
    EXPECT_FALSE(read("<AutoType xsi:nil=\"true\"><Enabled>bad</Enabled></AutoType>").auto_type);
    EXPECT_FALSE(read("<History xsi:nil=\"1\"><Entry/></History>").history);
    EXPECT_TRUE(read("<History xsi:nil=\"false\"/>").history);
    EXPECT_TRUE(read("<AutoType xsi:nil=\"false\"/>").auto_type);
}

TEST(EntryElement, HistoryHoldsEntries)
{
    // An empty History is present with no entries, unlike a missing one. The arrow needs it to be
    // present, and the temporary entry lives until the end of this statement.
    EXPECT_TRUE(entry_of("<History/>").history->entries.empty());
    const EntryElement e = entry_of("<History><Entry><UUID>AQEBAQEBAQEBAQEBAQEBAQ==</UUID><Tags>first</Tags></Entry>"
                                    "<Entry>" +
                                    entry_uuid + "<History><Entry>" + entry_uuid +
                                    "<Tags>nested</Tags></Entry></History></Entry></History>");
    ASSERT_TRUE(e.history);
    ASSERT_EQ(e.history->entries.size(), 2u);
    EXPECT_EQ(e.history->entries[0].tags, "first");
    // The base64 group AQEB stands for three bytes of value 1, which tells this UUID from the
    // shared nil one.
    EXPECT_EQ(e.history->entries[0].uuid.bytes[0], 1);
    ASSERT_TRUE(e.history->entries[1].history);
    EXPECT_EQ(e.history->entries[1].history->entries[0].tags, "nested");
}

TEST(EntryElement, DeepHistoriesHitTheRecordLimit)
{
    // The entry is the first record; each level adds a History and an Entry.
    const auto nested = [](int levels) {
        // Each level gets its own UUID; otherwise a missing field could be reported and hide the
        // depth limit.
        std::string xml = "<Entry>" + entry_uuid;
        for (int i = 0; i < levels; ++i)
            xml += "<History><Entry>" + entry_uuid;
        for (int i = 0; i < levels; ++i)
            xml += "</Entry></History>";
        return xml + "</Entry>";
    };
    // With 63 levels there are 1 + 2 * 63 = 127 records, within the limit of 128; 64 levels make
    // 129. fault_of gives "ok" when reading succeeds.
    EXPECT_EQ(fault_of(entry_record, nested(63)), "ok");
    EXPECT_EQ(fault_of(entry_record, nested(64)), "XML is too deeply nested, recursion limit of 128 exceeded");
}

TEST(EntryElement, PlainTextInPlaceOfTheRecord)
{
    // Bare text where a record should start is a type fault that names the expected structure, not
    // a missing field.
    EXPECT_EQ(fault_of(string_field_record, "text"), "invalid type: string \"text\", expected struct StringField");
    EXPECT_EQ(fault_of(history_record, "text"), "invalid type: string \"text\", expected struct History");
    EXPECT_EQ(fault_of(auto_type_record, "t"), "invalid type: string \"t\", expected struct AutoType");
}

TEST(EntryElement, WrittenInTheOrderOfTheTable)
{
    // The elements are given out of order so that the output order can only come from the writer.
    // Spellings vary too: true, 1 and #0a0B0c have to come back as True, True and #0A0B0C.
    EntryElement e = entry_of(
        "<PreviousParentGroup>AQEBAQEBAQEBAQEBAQEBAQ==</PreviousParentGroup><QualityCheck>true</QualityCheck>"
        "<History/><AutoType><Enabled>1</Enabled><DataTransferObfuscation>0</DataTransferObfuscation>"
        "<Association><Window>w</Window><KeystrokeSequence/></Association></AutoType>"
        "<Binary><Key>a</Key><Value Ref=\"3\"/></Binary>" +
        string_of("P", "<Value Protected=\"true\">Y2lwaGVy</Value>") + string_of("E", "<Value/>") +
        "<Times/><Tags>a;b c</Tags><OverrideURL>u</OverrideURL><BackgroundColor>#0a0B0c</BackgroundColor>"
        "<IconID>0</IconID>");
    // Reading <Value/> leaves the text absent. Setting it to an empty string checks that present
    // but empty text is also written as <Value/>.
    e.strings[1].value.text = "";
    // Absent fields such as ForegroundColor and DefaultSequence leave no element behind, and an
    // unprotected value gets no Protected attribute. The protected text passes through unchanged.
    EXPECT_EQ(written(entry_record, "Entry", e),
              "<Entry>" + entry_uuid +
                  "<IconID>0</IconID><BackgroundColor>#0A0B0C</BackgroundColor><OverrideURL>u</OverrideURL>"
                  "<Tags>a;b c</Tags><Times/>"
                  "<String><Key>P</Key><Value Protected=\"True\">Y2lwaGVy</Value></String>"
                  "<String><Key>E</Key><Value/></String>"
                  "<Binary><Key>a</Key><Value Ref=\"3\"/></Binary>"
                  "<AutoType><Enabled>True</Enabled><DataTransferObfuscation>0</DataTransferObfuscation>"
                  "<Association><Window>w</Window><KeystrokeSequence/></Association></AutoType>"
                  "<History/><QualityCheck>True</QualityCheck>"
                  "<PreviousParentGroup>AQEBAQEBAQEBAQEBAQEBAQ==</PreviousParentGroup></Entry>");
}

}  // namespace
}  // namespace kdbxmill::xml_db
