// The `Meta` element with `MemoryProtection`, `CustomIcons` and `Binaries`: read into records,
// turned into the model and back, and written.

#include <gtest/gtest.h>

#include "format/xml_db/meta.hpp"
#include "support/xml_support.hpp"
#include "support/test_constants.hpp"
#include "util/base64.hpp"

namespace kdbxmill::xml_db {
namespace {

using kdbxmill::testing::element;
using kdbxmill::testing::fault_of;
using kdbxmill::testing::read_ok;
using kdbxmill::testing::written;

// Base64 of sixteen bytes that are all 1, the same id that the pool tests build from an array.
const std::string id_one = "AQEBAQEBAQEBAQEBAQEBAQ==";

MetaElement meta_of(std::string_view body)
{
    return read_ok(meta_record, element("Meta", body, true));
}

std::string meta_fault(std::string_view body)
{
    return fault_of(meta_record, element("Meta", body, true));
}

// The Meta element as a save writes it for the model read from this body.
std::string rewritten(std::string_view body, const CustomIconPool& icons = {})
{
    // Icons in the body don't reach the output, because the model's Meta has no place for them.
    // What stands in CustomIcons comes from the pool passed as the second argument.
    MetaElement read = meta_of(body);
    const kdbxmill::Meta model = meta_from_xml(read);
    return written(meta_record, "Meta", meta_to_xml(model, icons));
}

TEST(MetaElement, EmptyMetaIsAllAbsentAndWritesOnlyThePools)
{
    MetaElement read = meta_of("");
    // A body with nothing in it must equal a default Meta, so no default value may slip in while
    // reading. On writing, the two containers CustomIcons and CustomData appear even when empty,
    // while the other members need a value.
    EXPECT_EQ(meta_from_xml(read), kdbxmill::Meta{});
    EXPECT_EQ(rewritten(""), "<Meta><CustomIcons/><CustomData/></Meta>");
}

TEST(MetaElement, ValuesReadAndWrittenBack)
{
    struct Case {
        std::string_view body;
        std::string_view written;  // between <Meta> and <CustomIcons/>, or after it
    };
    // Each row is a full trip from text to model to text, so it shows what is normalised. Blank
    // texts vanish, +365 loses its sign, colours gain capitals, and ##12345 comes out with its
    // five digits padded to #012345. A textual timestamp is written back in its base64 form.
    // MemoryProtection fills what is missing or null with its defaults, True for the password and
    // False for the others, while xsi:nil drops the element before the value `bad` can be parsed.
    const Case cases[] = {
        {"<DatabaseName>   </DatabaseName>", ""},
        {"<DatabaseName/>", ""},
        {"<Generator>KeePassXC</Generator>", "<Generator>KeePassXC</Generator>"},
        {"<MaintenanceHistoryDays>+365</MaintenanceHistoryDays>", "<MaintenanceHistoryDays>365</MaintenanceHistoryDays>"},
        {"<Color>#a0b1c2</Color>", "<Color>#A0B1C2</Color>"},
        {"<Color>##12345</Color>", "<Color>#012345</Color>"},
        {"<MasterKeyChangeRec>-1</MasterKeyChangeRec>", "<MasterKeyChangeRec>-1</MasterKeyChangeRec>"},
        {"<DatabaseNameChanged>2020-01-02T03:04:05Z</DatabaseNameChanged>",
         "<DatabaseNameChanged>pVSf1Q4AAAA=</DatabaseNameChanged>"},
        {"<MemoryProtection/>",
         "<MemoryProtection><ProtectTitle>False</ProtectTitle><ProtectUserName>False</ProtectUserName>"
         "<ProtectPassword>True</ProtectPassword><ProtectURL>False</ProtectURL><ProtectNotes>False</ProtectNotes>"
         "</MemoryProtection>"},
        {"<MemoryProtection><ProtectTitle>True</ProtectTitle><ProtectPassword>null</ProtectPassword>"
         "<ProtectNotes>0</ProtectNotes></MemoryProtection>",
         "<MemoryProtection><ProtectTitle>True</ProtectTitle><ProtectUserName>False</ProtectUserName>"
         "<ProtectPassword>True</ProtectPassword><ProtectURL>False</ProtectURL><ProtectNotes>False</ProtectNotes>"
         "</MemoryProtection>"},
        {"<MemoryProtection xsi:nil=\"true\"><ProtectTitle>bad</ProtectTitle></MemoryProtection>", ""},
        {"<RecycleBinEnabled>TRUE</RecycleBinEnabled>", "<RecycleBinEnabled>True</RecycleBinEnabled>"},
        {"<RecycleBinEnabled>0</RecycleBinEnabled>", "<RecycleBinEnabled>False</RecycleBinEnabled>"},
        {"<RecycleBinEnabled>null</RecycleBinEnabled>", ""},
        {"<HistoryMaxItems>-1</HistoryMaxItems>", "<HistoryMaxItems>-1</HistoryMaxItems>"},
        {"<LastSelectedGroup/>", ""},
        {"<Foo>1</Foo>stray", ""},
        {"<DatabaseDescription xsi:nil=\"true\">x</DatabaseDescription>", ""},
    };
    for (const Case& c : cases) {
        // CustomIcons has its fixed place in the middle of Meta, so the expected text depends on
        // which side the member falls. A new row for a later member needs its prefix added here.
        // Rows that expect nothing fit either form, since both then give the same text.
        const bool after_icons = c.written.starts_with("<RecycleBin") || c.written.starts_with("<HistoryMax");
        const std::string expected = after_icons
                                         ? "<Meta><CustomIcons/>" + std::string(c.written) + "<CustomData/></Meta>"
                                         : "<Meta>" + std::string(c.written) + "<CustomIcons/><CustomData/></Meta>";
        EXPECT_EQ(rewritten(c.body), expected) << c.body;
    }
}

TEST(MetaElement, AnEmptyTextHeldByTheModelIsWrittenAsAnEmptyElement)
{
    // The reader turns an empty Generator into an absent one, so this value has to be set on the
    // model directly. The writer keeps the two apart: "" gives an empty element and an absent
    // value gives none.
    kdbxmill::Meta meta;
    meta.generator = "";
    EXPECT_EQ(written(meta_record, "Meta", meta_to_xml(meta, {})), "<Meta><Generator/><CustomIcons/><CustomData/></Meta>");
}

TEST(MetaElement, EveryChildInWrittenOrder)
{
    const std::string t = "pVSf1Q4AAAA=";
    // This string is at once the expected output and the source of the input. Its values are
    // already in the form the writer uses, such as True and base64 times, so any difference in the
    // result is one of order. The two substr calls in the input meet at position 200 and together
    // give all that precedes CustomData, which is put in front instead of at the end.
    const std::string all =
        "<Generator>g</Generator><DatabaseName>n</DatabaseName><DatabaseNameChanged>" + t +
        "</DatabaseNameChanged><DatabaseDescription>d</DatabaseDescription><DatabaseDescriptionChanged>" + t +
        "</DatabaseDescriptionChanged><DefaultUserName>u</DefaultUserName><DefaultUserNameChanged>" + t +
        "</DefaultUserNameChanged><MaintenanceHistoryDays>1</MaintenanceHistoryDays><Color>#010203</Color>"
        "<MasterKeyChanged>" + t + "</MasterKeyChanged><MasterKeyChangeRec>2</MasterKeyChangeRec>"
        "<MasterKeyChangeForce>-3</MasterKeyChangeForce>"
        "<CustomIcons/><RecycleBinEnabled>True</RecycleBinEnabled><RecycleBinUUID>" + id_one +
        "</RecycleBinUUID><RecycleBinChanged>" + t + "</RecycleBinChanged><EntryTemplatesGroup>" + id_one +
        "</EntryTemplatesGroup><EntryTemplatesGroupChanged>" + t + "</EntryTemplatesGroupChanged>"
        "<LastSelectedGroup>" + id_one + "</LastSelectedGroup><LastTopVisibleGroup>" + id_one +
        "</LastTopVisibleGroup><HistoryMaxItems>10</HistoryMaxItems><HistoryMaxSize>6291456</HistoryMaxSize>"
        "<SettingsChanged>" + t + "</SettingsChanged>"
        "<CustomData><Item><Key>k</Key><Value>v</Value></Item></CustomData>";
    // Read in reverse-ish order, written in the fixed one.
    EXPECT_EQ(rewritten("<CustomData><Item><Key>k</Key><Value>v</Value></Item></CustomData>" + all.substr(0, 200) +
                        all.substr(200, all.find("<CustomData>") - 200)),
              "<Meta>" + all + "</Meta>");
}

TEST(MetaElement, Faults)
{
    struct Case {
        std::string_view body;
        std::string_view fault;
    };
    // The numbers mark the width of each type. MaintenanceHistoryDays is unsigned and
    // 18446744073709551616 is 2^64, one more than 64 bits hold. HistoryMaxSize is signed, and its
    // two rows lie one step beyond either end of the 64-bit range. Sixteen base64 characters
    // decode to 16 / 4 * 3 = 12 bytes, too few for an id. A date without a time is not accepted as
    // text and is tried as base64, where the hyphen, character 45, fails at offset 4.
    const Case cases[] = {
        {"<Generator/><Generator>x</Generator>", "duplicate field `Generator`"},
        {"<MemoryProtection><ProtectURL/><ProtectURL/></MemoryProtection>", "duplicate field `ProtectURL`"},
        {"<MaintenanceHistoryDays>-1</MaintenanceHistoryDays>", "error parsing: invalid digit found in string"},
        {"<MaintenanceHistoryDays>18446744073709551616</MaintenanceHistoryDays>",
         "error parsing: number too large to fit in target type"},
        {"<HistoryMaxSize>-9223372036854775809</HistoryMaxSize>", "error parsing: number too small to fit in target type"},
        {"<HistoryMaxSize>9223372036854775808</HistoryMaxSize>", "error parsing: number too large to fit in target type"},
        {"<MasterKeyChangeForce>+</MasterKeyChangeForce>", "error parsing: invalid digit found in string"},
        {"<Color>#abc</Color>", "Cannot parse color: '#abc'"},
        {"<Color>red</Color>", "Cannot parse color: 'red'"},
        {"<Color>#######</Color>", "Cannot parse color: '#######'"},
        {"<RecycleBinEnabled>yes</RecycleBinEnabled>", "Invalid boolean string: yes"},
        {"<RecycleBinUUID>AAAAAAAAAAAAAAAA</RecycleBinUUID>", "invalid length: expected 16 bytes, found 12"},
        {"<SettingsChanged>2020-01-02</SettingsChanged>", "Invalid symbol 45, offset 4."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meta_fault(c.body), c.fault) << c.body;
}

TEST(CustomIconsElement, ReadIntoThePool)
{
    // Both icons carry the same UUID but differ in everything else, so the test can tell which one
    // the pool keeps. The second also has its children in another order.
    const std::string icon_a = "<Icon><UUID>" + id_one + "</UUID><Name>first</Name><Data>AAEC</Data></Icon>";
    const std::string icon_b = "<Icon><Data/><UUID>" + id_one +
                               "</UUID><LastModificationTime>2020-01-02T03:04:05Z</LastModificationTime>"
                               "<Name>  </Name></Icon>";
    // Text and unknown elements are skipped before and after the icons, and the line break between
    // the two doesn't end their run.
    MetaElement read = meta_of("<CustomIcons a=\"1\">stray<Other/>" + icon_a + "\n" + icon_b + "<Other/></CustomIcons>");
    // The records are moved into the conversion, so read.custom_icons is not to be used after this
    // line.
    const CustomIconPool pool = custom_icons_from_xml(std::move(read.custom_icons));
    ASSERT_EQ(pool.size(), 1u);
    const CustomIcon& icon = pool.begin()->second;
    EXPECT_EQ(icon.id.uuid.bytes[0], 1);
    // The later icon takes the place of the earlier one as a whole. If the two were merged, the
    // data AAEC and the name "first" would survive, because the second has empty data and a blank
    // name.
    EXPECT_TRUE(icon.data.empty());
    EXPECT_FALSE(icon.name);
    ASSERT_TRUE(icon.last_modification);
    // An absent CustomIcons and an empty one end in the same empty pool, so the difference is lost
    // at this step.
    EXPECT_TRUE(custom_icons_from_xml(std::nullopt).empty());
    MetaElement empty = meta_of("<CustomIcons/>");
    EXPECT_TRUE(custom_icons_from_xml(std::move(empty.custom_icons)).empty());
}

TEST(CustomIconsElement, Faults)
{
    const std::string icon = "<Icon><UUID>" + id_one + "</UUID><Data/></Icon>";
    struct Case {
        std::string body;
        std::string_view fault;
    };
    // Data must be present but may be empty, which is why other rows pass with `<Data/>`. An empty
    // LastModificationTime is not treated as absent: it decodes to zero bytes and falls short of
    // the 8 a timestamp needs. One base64 character alone carries 6 bits, not enough for a byte,
    // so its length is refused.
    const Case cases[] = {
        {icon + "<Other/>" + icon, "duplicate field `Icon`"},
        {"<Icon/>", "missing field `UUID`"},
        {"<Icon><UUID>" + id_one + "</UUID></Icon>", "missing field `Data`"},
        {"<Icon><UUID>AAAAAAAAAAAAAAAA</UUID><Data/></Icon>", "invalid length: expected 16 bytes, found 12"},
        {"<Icon><UUID>" + id_one + "</UUID><Data>A</Data></Icon>", "Invalid input length: 1"},
        {"<Icon><UUID>" + id_one + "</UUID><Data/><Data/></Icon>", "duplicate field `Data`"},
        {"<Icon><UUID>" + id_one + "</UUID><Data/><LastModificationTime/></Icon>", 
         "invalid timestamp: expected at least 8 bytes, found 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meta_fault("<CustomIcons>" + c.body + "</CustomIcons>"), c.fault) << c.body;
}

TEST(CustomIconsElement, WrittenFromThePool)
{
    CustomIconPool pool;
    const CustomIconId id{Uuid::from_bytes(std::array<std::uint8_t, 16>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})};
    // The key and the id inside the icon must agree, and the same id is given to both. The two
    // trailing members are left empty.
    pool[id] = CustomIcon{id, {0, 1, 2}, std::nullopt, std::nullopt, {}, {}};
    // An icon without a name still gets an empty Name element, whereas a missing modification time
    // leaves no element at all.
    EXPECT_EQ(written(custom_icons_record, "CustomIcons", custom_icons_to_xml(pool)),
              "<CustomIcons><Icon><UUID>" + id_one + "</UUID><Name/><Data>AAEC</Data></Icon></CustomIcons>");
    // The same icon is changed in place, since indexing by its id finds the existing one. Name and
    // time are now set and the data is emptied, which reverses each case above.
    pool[id].name = "n";
    pool[id].data.clear();
    pool[id].last_modification = timestamp_parse("2020-01-02T03:04:05Z")->instant;
    // This goes through the streaming function instead of the record used above, and must give the
    // same layout. finish is called on the moved writer, so out is used up afterwards.
    XmlWriter out;
    write_custom_icons(out, custom_icons_to_xml(pool));
    EXPECT_EQ(std::string(std::move(out).finish()->view()),
              "<CustomIcons><Icon><UUID>" + id_one +
                  "</UUID><Name>n</Name><LastModificationTime>pVSf1Q4AAAA=</LastModificationTime><Data/></Icon>"
                  "</CustomIcons>");
}

TEST(BinariesElement, ReadIntoRecords)
{
    // The attribute values test the lenient side of the reader: an id with blanks and a plus sign
    // reads as 7, TRUE is accepted in capitals, null and an empty string both mean absent, and the
    // unknown attribute is ignored.
    const MetaElement read = meta_of(
        "<Binaries><Binary ID=\" +7 \" Compressed=\"TRUE\" Protected=\"null\" Other=\"x\">AAEC</Binary>"
        "<Binary ID=\"3\" Compressed=\"\"/></Binaries>");
    ASSERT_TRUE(read.binaries);
    ASSERT_EQ(read.binaries->binaries.size(), 2u);
    EXPECT_EQ(read.binaries->binaries[0].id, 7u);
    EXPECT_EQ(read.binaries->binaries[0].compressed, true);
    EXPECT_FALSE(read.binaries->binaries[0].is_protected);
    // The content is still base64 text at this stage. Decoding it belongs to the conversion into
    // attachments, so a malformed body is not noticed here.
    EXPECT_EQ(read.binaries->binaries[0].content, "AAEC");
    EXPECT_EQ(read.binaries->binaries[1].content, "");
    EXPECT_FALSE(read.binaries->binaries[1].compressed);
    // Binaries never go back out.
    MetaElement again = read;
    EXPECT_EQ(written(meta_record, "Meta", meta_to_xml(meta_from_xml(again), {})),
              "<Meta><CustomIcons/><CustomData/></Meta>");
}

TEST(BinariesElement, Faults)
{
    struct Case {
        std::string_view body;
        std::string_view fault;
    };
    // The @ in the first message marks an attribute, as opposed to a child element. The last row
    // breaks the run of Binary elements with Other, so the second one counts as a duplicate field.
    const Case cases[] = {
        {"<Binary>AAEC</Binary>", "missing field `@ID`"},
        {"<Binary ID=\"7x\"/>", "invalid type: string \"7x\", expected usize"},
        {"<Binary ID=\"1\" Compressed=\"yes\"/>", "Invalid boolean string: yes"},
        {"<Binary ID=\"1\"/><Other/><Binary ID=\"2\"/>", "duplicate field `Binary`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meta_fault("<Binaries>" + std::string(c.body) + "</Binaries>"), c.fault) << c.body;
}

}  // namespace
}  // namespace kdbxmill::xml_db
