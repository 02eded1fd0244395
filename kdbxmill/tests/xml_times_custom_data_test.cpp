/*
 * Pins down how Times and CustomData elements are read from XML, written back, and converted to
 * and from the model. The helpers times_of and custom_data_of turn a document into a record, and
 * the tests then check its fields, its written text or a second reading of that text. Fault tables
 * match a malformed body to the exact message. Timestamps have two spellings on input but one on
 * output, so round trips compare the instant and not the spelling.
 */
#include <gtest/gtest.h>

#include <string>

#include "format/xml_db/custom_data.hpp"
#include "format/xml_db/times.hpp"
#include "support/xml_support.hpp"

namespace kdbxmill::xml_db {
namespace {

using kdbxmill::testing::fault_of;
using kdbxmill::testing::written;

// A failed read is reported with its message, and the test goes on with an empty record. EXPECT is
// needed here because gtest's ASSERT macros work only in functions returning void.
TimesElement times_of(std::string_view xml)
{
    auto result = times_record.read_document(xml);
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return result ? *result : TimesElement{};
}

TEST(TimesElement, ReadsEitherFormInAnyOrder)
{
    // The attribute, the stray text and the unknown element must all be skipped. The CreationTime
    // inside Unknown would raise a fault if it were taken for the record's own, since "x" is no
    // timestamp and the real one follows. A blank or empty time element reads as absent.
    const TimesElement t = times_of(
        "<Times a=\"ignored\">stray<LocationChanged>gPcj3Q4AAAA=</LocationChanged>"
        "<UsageCount>+7</UsageCount><Unknown><CreationTime>x</CreationTime></Unknown>"
        "<Expires>TRUE</Expires><CreationTime>2024-01-01T00:00:00Z</CreationTime>"
        "<LastAccessTime>   </LastAccessTime><ExpiryTime/></Times>");
    // Both optionals are dereferenced below, so the test has to stop here if either is missing.
    ASSERT_TRUE(t.creation_time && t.location_changed);
    EXPECT_EQ(t.creation_time->instant, t.location_changed->instant);
    EXPECT_EQ(t.creation_time->form, TimestampForm::Text);
    EXPECT_EQ(t.location_changed->form, TimestampForm::Kdbx4);
    EXPECT_EQ(t.usage_count, 7u);
    // Compares the contents: an optional holding false would also pass a plain truth test.
    EXPECT_EQ(t.expires, true);
    EXPECT_FALSE(t.last_access_time);
    EXPECT_FALSE(t.expiry_time);
    EXPECT_FALSE(t.last_modification_time);
    EXPECT_EQ(times_of("<Times/>"), TimesElement{});
    // The word null is a legal value that leaves the flag unset, the same result as leaving the
    // element out.
    EXPECT_EQ(times_of("<Times><Expires>null</Expires></Times>").expires, std::nullopt);
    EXPECT_EQ(times_of("<Times><Expires>1</Expires></Times>").expires, true);
}

TEST(TimesElement, Faults)
{
    struct Case {
        std::string_view body;
        std::string_view fault;
    };
    // The first two rows show that a duplicate is judged by the element having appeared, not by a
    // value being stored: the earlier LastAccessTime is empty and the earlier Expires is null, yet
    // the second one is refused. A date with a fraction is not accepted as text and is then judged
    // as base64, so the message points at its first hyphen, character 45 at offset 4.
    const Case cases[] = {
        {"<LastAccessTime/><LastAccessTime>gPcj3Q4AAAA=</LastAccessTime>", "duplicate field `LastAccessTime`"},
        {"<Expires>null</Expires><Expires>True</Expires>", "duplicate field `Expires`"},
        {"<Expires>yes</Expires>", "Invalid boolean string: yes"},
        {"<Expires>Yes</Expires>", "Invalid boolean string: Yes"},
        {"<UsageCount>-1</UsageCount>", "error parsing: invalid digit found in string"},
        {"<UsageCount>+</UsageCount>", "error parsing: invalid digit found in string"},
        {"<UsageCount>18446744073709551616</UsageCount>", "error parsing: number too large to fit in target type"},
        {"<CreationTime>2020-01-02T03:04:05.123Z</CreationTime>", "Invalid symbol 45, offset 4."},
        {"<CreationTime>gPcj3Q4AAAA</CreationTime>", "Invalid padding"},
        {"<CreationTime>AAAAAA==</CreationTime>", "invalid timestamp: expected at least 8 bytes, found 4"},
    };
    // The body is copied into a string because a string_view cannot be joined to a literal with +.
    for (const Case& c : cases)
        EXPECT_EQ(fault_of(times_record, "<Times>" + std::string(c.body) + "</Times>"), c.fault) << c.body;
}

TEST(TimesElement, WrittenInFixedOrderInTheKdbxFourForm)
{
    // The fields are set in the reverse of the expected output, so the order can come only from
    // the record definition. The timestamp was read from its text form but is written as base64:
    // the form remembered from reading does not affect writing.
    const XmlTimestamp new_year = *timestamp_parse("2024-01-01T00:00:00Z");
    TimesElement t;
    t.location_changed = new_year;
    t.usage_count = 0;
    t.expires = false;
    t.expiry_time = new_year;
    t.last_access_time = new_year;
    t.last_modification_time = new_year;
    t.creation_time = new_year;
    EXPECT_EQ(written(times_record, "Times", t),
              "<Times><CreationTime>gPcj3Q4AAAA=</CreationTime>"
              "<LastModificationTime>gPcj3Q4AAAA=</LastModificationTime>"
              "<LastAccessTime>gPcj3Q4AAAA=</LastAccessTime><ExpiryTime>gPcj3Q4AAAA=</ExpiryTime>"
              "<Expires>False</Expires><UsageCount>0</UsageCount>"
              "<LocationChanged>gPcj3Q4AAAA=</LocationChanged></Times>");
    // Absent fields leave no element behind, whereas a false flag and a zero count, as above, are
    // written out.
    EXPECT_EQ(written(times_record, "Times", TimesElement{}), "<Times/>");
    TimesElement some;
    some.usage_count = 7;
    some.expires = true;
    EXPECT_EQ(written(times_record, "Times", some), "<Times><Expires>True</Expires><UsageCount>7</UsageCount></Times>");
}

TEST(TimesElement, RoundTripKeepsInstants)
{
    // Covers the edges: the instant where the count of seconds is zero, the second just before it,
    // which needs a negative count, and the largest unsigned 64-bit usage count.
    const TimesElement read = times_of(
        "<Times><CreationTime>0001-01-01T00:00:00Z</CreationTime>"
        "<LastModificationTime>//////////8=</LastModificationTime>"
        "<UsageCount>18446744073709551615</UsageCount></Times>");
    const TimesElement again = times_of(written(times_record, "Times", read));
    // Only the instant can match, because the text form comes back as Kdbx4. LastModificationTime
    // was in that form from the start, so it is compared whole.
    EXPECT_EQ(again.creation_time->instant, read.creation_time->instant);
    EXPECT_EQ(again.creation_time->form, TimestampForm::Kdbx4);
    EXPECT_EQ(again.last_modification_time, read.last_modification_time);
    EXPECT_EQ(again.usage_count, read.usage_count);
}

CustomDataElement custom_data_of(std::string_view xml)
{
    auto result = custom_data_record.read_document(xml);
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return result ? *result : CustomDataElement{};
}

// Gives a value held as bytes a visible marker, so that a comparison with expected text fails
// readably instead of dereferencing nothing.
std::string text_of(const CustomDataValue& value)
{
    return value.as_text() ? *value.as_text() : "(bytes)";
}

TEST(CustomDataElement, ItemsInDocumentOrder)
{
    // Only direct children count as items, so the one inside Other is left out and three remain.
    // Key and Value may come in either order, and the spaces in the key " a " are kept. An empty
    // Value is the text "", while a blank LastModificationTime is absent.
    const CustomDataElement data = custom_data_of(
        "<CustomData x=\"1\">stray<Other><Item><Key>not</Key><Value>mine</Value></Item></Other>"
        "<Item><Key>a</Key><Value>1</Value></Item>\n"
        "<Item><Value>2</Value><Key> a </Key><LastModificationTime>gPcj3Q4AAAA=</LastModificationTime>"
        "<Extra/></Item>"
        "<Item><Key>k</Key><Value/><LastModificationTime> </LastModificationTime></Item>"
        "</CustomData>");
    ASSERT_EQ(data.items.size(), 3u);
    EXPECT_EQ(data.items[0].key, "a");
    EXPECT_EQ(text_of(data.items[0].value), "1");
    EXPECT_FALSE(data.items[0].last_modification_time);
    EXPECT_EQ(data.items[1].key, " a ");
    EXPECT_EQ(text_of(data.items[1].value), "2");
    ASSERT_TRUE(data.items[1].last_modification_time);
    EXPECT_EQ(timestamp_write(data.items[1].last_modification_time->instant), "gPcj3Q4AAAA=");
    EXPECT_EQ(text_of(data.items[2].value), "");
    EXPECT_FALSE(data.items[2].last_modification_time);
    EXPECT_TRUE(custom_data_of("<CustomData/>").items.empty());
}

TEST(CustomDataElement, Faults)
{
    struct Case {
        std::string_view body;
        std::string_view fault;
    };
    // Items must stand together: in the first row Other splits the run, and the next Item is
    // called a duplicate, though a line break between items is accepted in the test above. An Item
    // lacking both children reports Key first. The word "soon" fails on length because its four
    // characters are valid base64 for three bytes.
    const Case cases[] = {
        {"<Item><Key>a</Key><Value/></Item><Other/><Item><Key>b</Key><Value/></Item>", "duplicate field `Item`"},
        {"<Item><Value>v</Value></Item>", "missing field `Key`"},
        {"<Item><Key>k</Key></Item>", "missing field `Value`"},
        {"<Item/>", "missing field `Key`"},
        {"<Item><Key>k</Key><Key>k</Key><Value/></Item>", "duplicate field `Key`"},
        {"<Item><Key>k</Key><Value>1</Value><Value>2</Value></Item>", "duplicate field `Value`"},
        {"<Item><Key>k</Key><Value><b/></Value></Item>",
         "cannot deserialize primitive type from mixed content, found unexpected tag <b>"},
        {"<Item><Key>k</Key><Value/><LastModificationTime>soon</LastModificationTime></Item>",
         "invalid timestamp: expected at least 8 bytes, found 3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fault_of(custom_data_record, "<CustomData>" + std::string(c.body) + "</CustomData>"), c.fault)
            << c.body;
}

TEST(CustomDataElement, Written)
{
    CustomDataElement data;
    // The items cover text that needs escaping, raw bytes under an empty key, and empty text. The
    // second and third have no time and so must get no LastModificationTime element.
    data.items.push_back(CustomDataItemElement{"KPXC_A", CustomDataValue::from_text("a < b"),
                                        *timestamp_parse("2024-01-01T00:00:00Z")});
    data.items.push_back(CustomDataItemElement{"", CustomDataValue::from_bytes({0x01, 0x02}), std::nullopt});
    data.items.push_back(CustomDataItemElement{"empty", CustomDataValue::from_text(""), std::nullopt});
    const std::string xml = written(custom_data_record, "CustomData", data);
    EXPECT_EQ(xml,
              "<CustomData><Item><Key>KPXC_A</Key><Value>a &lt; b</Value>"
              "<LastModificationTime>gPcj3Q4AAAA=</LastModificationTime></Item>"
              "<Item><Key/><Value>AQI=</Value></Item>"
              "<Item><Key>empty</Key><Value/></Item></CustomData>");
    EXPECT_EQ(written(custom_data_record, "CustomData", CustomDataElement{}), "<CustomData/>");
    // Bytes come back as the text of their base64.
    const CustomDataElement again = custom_data_of(xml);
    ASSERT_EQ(again.items.size(), 3u);
    EXPECT_EQ(text_of(again.items[1].value), "AQI=");
    EXPECT_EQ(again.items[0].key, "KPXC_A");
    EXPECT_EQ(text_of(again.items[0].value), "a < b");
    // The instants are compared because the original was parsed from text and the copy from
    // base64.
    EXPECT_EQ(again.items[0].last_modification_time->instant, data.items[0].last_modification_time->instant);
}

}  // namespace
}  // namespace kdbxmill::xml_db

namespace kdbxmill::xml_db {
namespace {

TEST(CustomDataElement, IntoTheModelLaterKeysWin)
{
    // The key "a" appears twice: the record keeps both items, and merging happens only in the
    // conversion, where the value "2" replaces "1" and two keys remain.
    CustomDataElement read = custom_data_of(
        "<CustomData><Item><Key>a</Key><Value>1</Value></Item>"
        "<Item><Key>b</Key><Value/><LastModificationTime>2024-01-01T00:00:00Z</LastModificationTime></Item>"
        "<Item><Key>a</Key><Value>2</Value></Item></CustomData>");
    const kdbxmill::CustomData data = custom_data_from_xml(std::move(read));
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data.at("a").value, CustomDataValue::from_text("2"));
    EXPECT_FALSE(data.at("a").last_modification);
    EXPECT_EQ(data.at("b").value, CustomDataValue::from_text(""));
    EXPECT_EQ(timestamp_write(*data.at("b").last_modification), "gPcj3Q4AAAA=");
}

TEST(CustomDataElement, FromTheModel)
{
    kdbxmill::CustomData data;
    // An item without a value is still written with an empty Value element, since the reader
    // refuses an Item that has none. Read back, it would hold empty text instead of no value.
    data["none"] = kdbxmill::CustomDataItem{std::nullopt, std::nullopt};
    data["bytes"] = kdbxmill::CustomDataItem{CustomDataValue::from_bytes({0x01, 0x02}),
                                              timestamp_parse("AAAAAAAAAAA=")->instant};
    const CustomDataElement written_items = custom_data_to_xml(data);
    ASSERT_EQ(written_items.items.size(), 2u);
    // Items are told apart by key, so the test does not depend on the order in which the model
    // yields them.
    for (const CustomDataItemElement& item : written_items.items) {
        if (item.key == "none") {
            EXPECT_EQ(written(custom_data_item_record, "Item", item), "<Item><Key>none</Key><Value/></Item>");
        } else {
            EXPECT_EQ(written(custom_data_item_record, "Item", item),
                      "<Item><Key>bytes</Key><Value>AQI=</Value>"
                      "<LastModificationTime>AAAAAAAAAAA=</LastModificationTime></Item>");
        }
    }
    EXPECT_EQ(written(custom_data_record, "CustomData", custom_data_to_xml({})), "<CustomData/>");
}

TEST(TimesElement, ModelConversions)
{
    // A missing Times element converts to the model's defaults.
    EXPECT_EQ(times_from_xml(std::nullopt), kdbxmill::Times{});
    const TimesElement read = times_of(
        "<Times><CreationTime>2024-01-01T00:00:00Z</CreationTime><Expires>False</Expires>"
        "<UsageCount>3</UsageCount><LocationChanged>AAAAAAAAAAA=</LocationChanged></Times>");
    const kdbxmill::Times model = times_from_xml(read);
    EXPECT_EQ(model.creation, read.creation_time->instant);
    EXPECT_EQ(model.location_changed, read.location_changed->instant);
    // One check covers three fields: the expression is true as soon as one of them is set.
    EXPECT_FALSE(model.last_modification || model.last_access || model.expiry);
    EXPECT_EQ(model.expires, false);
    EXPECT_EQ(model.usage_count, 3u);
    // The model holds instants without their form, so the creation time read as text is written as
    // base64.
    EXPECT_EQ(written(times_record, "Times", times_to_xml(model)),
              "<Times><CreationTime>gPcj3Q4AAAA=</CreationTime><Expires>False</Expires>"
              "<UsageCount>3</UsageCount><LocationChanged>AAAAAAAAAAA=</LocationChanged></Times>");
    EXPECT_EQ(times_from_xml(times_to_xml(model)), model);
}

}  // namespace
}  // namespace kdbxmill::xml_db
