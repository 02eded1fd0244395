#include "ssh/keeagent/keeagent_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/keeagent/settings_text.hpp"

namespace tarnwick::ssh {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes utf8(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string document(std::string_view inner) { return "<EntrySettings>" + std::string(inner) + "</EntrySettings>"; }

// The template as the other KDBX programs' SSH agents write it, byte for byte.
constexpr std::string_view expected_template =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
    "<EntrySettings xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "    <AllowUseOfSshKey>true</AllowUseOfSshKey>\n"
    "    <AddAtDatabaseOpen>true</AddAtDatabaseOpen>\n"
    "    <RemoveAtDatabaseClose>true</RemoveAtDatabaseClose>\n"
    "    <UseConfirmConstraintWhenAdding>false</UseConfirmConstraintWhenAdding>\n"
    "    <UseLifetimeConstraintWhenAdding>false</UseLifetimeConstraintWhenAdding>\n"
    "    <LifetimeConstraintDuration>600</LifetimeConstraintDuration>\n"
    "    <Location>\n"
    "        <SelectedType>attachment</SelectedType>\n"
    "        <AttachmentName>NAME</AttachmentName>\n"
    "        <SaveAttachmentToTempFile>false</SaveAttachmentToTempFile>\n"
    "        <FileName/>\n"
    "    </Location>\n"
    "</EntrySettings>";

Bytes utf16le_with_mark(std::string_view ascii)
{
    Bytes out{0xFF, 0xFE};
    for (const char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

TEST(KeeAgentSettings, WrittenDocumentIsTheTemplateInUtf16WithItsMark)
{
    std::string expected(expected_template);
    expected.replace(expected.find("NAME"), 4, "id_ed25519");
    ASSERT_EQ(expected.size(), 756u);
    const Bytes written = keeagent_settings_xml("id_ed25519");
    EXPECT_EQ(written, utf16le_with_mark(expected));
    EXPECT_EQ((Bytes(written.begin(), written.begin() + 4)), (Bytes{0xFF, 0xFE, 0x3C, 0x00}));

    const auto settings = read_keeagent_settings(written);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->allow);
    EXPECT_EQ(settings->location, KeeAgentSettings::Location::Attachment);
    EXPECT_EQ(settings->name, "id_ed25519");
}

TEST(KeeAgentSettings, NamesAreEscapedAndReadBackUnchanged)
{
    for (const std::string name : {"a&b", "<key>", "say \"hi\"", "it's", "ключ 🔑", "&lt;"}) {
        const Bytes written = keeagent_settings_xml(name);
        const auto text = decode_settings_text(written);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text.find("'") != std::string::npos, name.find('\'') != std::string::npos);
        EXPECT_EQ(read_keeagent_settings(written)->name, name);
    }
    EXPECT_EQ(xml_escape("&<>\"'"), "&amp;&lt;&gt;&quot;'");
}

TEST(KeeAgentSettings, ElementsAreReadByTheirExactTags)
{
    struct Case {
        std::string inner;
        bool allow;
        KeeAgentSettings::Location location;
        std::string name;
    };
    using L = KeeAgentSettings::Location;
    const std::vector<Case> cases = {
        {"<AllowUseOfSshKey>  TRUE \n</AllowUseOfSshKey>", true, L::Attachment, ""},
        {"<AllowUseOfSshKey>t</AllowUseOfSshKey>", true, L::Attachment, ""},
        {"<AllowUseOfSshKey>1</AllowUseOfSshKey>", false, L::Attachment, ""},
        {"<AllowUseOfSshKey></AllowUseOfSshKey>", false, L::Attachment, ""},
        {"<AllowUseOfSshKey attr=\"x\">true</AllowUseOfSshKey>", false, L::Attachment, ""},
        {"<SelectedType>File</SelectedType><AttachmentName>a</AttachmentName><FileName>f</FileName>", false,
         L::Attachment, "a"},
        {"<SelectedType> file </SelectedType><FileName>~/.ssh/id</FileName>", false, L::File, "~/.ssh/id"},
        {"<SelectedType>file</SelectedType><FileName/>", false, L::File, ""},
        {"<SelectedType>file</SelectedType><FileName/><FileName>x</FileName>", false, L::File, "x"},
        {"<SelectedType>file</SelectedType>", false, L::File, ""},
        {"<AttachmentName>&amp;lt;&#65;&quot;</AttachmentName>", false, L::Attachment, "&lt;&#65;\""},
        {"<AttachmentName>no end", false, L::Attachment, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        const auto settings = read_keeagent_settings(utf8(document(c.inner)));
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->allow, c.allow);
        EXPECT_EQ(settings->location, c.location);
        EXPECT_EQ(settings->name, c.name);
    }
    EXPECT_FALSE(read_keeagent_settings(utf8("<Settings><AllowUseOfSshKey>true</AllowUseOfSshKey></Settings>")));
}

TEST(KeeAgentSettings, EveryEncodingIsRead)
{
    const std::string text = document("<AllowUseOfSshKey>true</AllowUseOfSshKey><AttachmentName>k</AttachmentName>");
    const std::vector<std::pair<SettingsEncoding, std::string>> encodings = {
        {SettingsEncoding::Utf8, "utf-8"},          {SettingsEncoding::Utf8Marked, "utf-8 with mark"},
        {SettingsEncoding::Utf16Le, "utf-16le"},     {SettingsEncoding::Utf16LeMarked, "utf-16le with mark"},
        {SettingsEncoding::Utf16BeMarked, "utf-16be with mark"},
    };
    for (const auto& [encoding, label] : encodings) {
        SCOPED_TRACE(label);
        const Bytes bytes = encode_settings_text(text, encoding);
        const auto decoded = decode_settings_text(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->encoding, encoding);
        EXPECT_EQ(decoded->text, text);
        EXPECT_EQ(read_keeagent_settings(bytes)->name, "k");
    }
    // Half a code unit at the end is dropped; an unpaired surrogate or broken UTF-8 is no text.
    Bytes odd = encode_settings_text(text, SettingsEncoding::Utf16LeMarked);
    odd.push_back('X');
    EXPECT_EQ(decode_settings_text(odd)->text, text);
    EXPECT_FALSE(decode_settings_text(Bytes{0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}));
    EXPECT_FALSE(decode_settings_text(Bytes{0xFE, 0xFF, 0xDC, 0x00}));
    EXPECT_FALSE(decode_settings_text(Bytes{'<', 0xC3, 0x28}));
    EXPECT_EQ(decode_settings_text(Bytes{})->text, "");
    EXPECT_EQ(decode_settings_text(Bytes{'<'})->text, "<");
}

TEST(KeeAgentSettings, RenameKeepsTheDocumentAndItsEncoding)
{
    const std::string text = "<?xml?>\r\n<EntrySettings>\t<Unknown a=\"1\"/>\n <AttachmentName> old &amp; key "
                             "</AttachmentName><Rest/></EntrySettings>";
    for (const SettingsEncoding encoding :
         {SettingsEncoding::Utf8, SettingsEncoding::Utf16BeMarked, SettingsEncoding::Utf16Le}) {
        const Bytes bytes = encode_settings_text(text, encoding);
        const auto renamed = rename_in_keeagent_settings(bytes, "old & key", "new <key>");
        ASSERT_TRUE(renamed);
        std::string expected = text;
        expected.replace(expected.find(" old &amp; key "), 15, "new &lt;key&gt;");
        EXPECT_EQ(*renamed, encode_settings_text(expected, encoding));
    }
    const Bytes template_bytes = keeagent_settings_xml("id_rsa");
    EXPECT_EQ(rename_in_keeagent_settings(template_bytes, "id_rsa", "id_work"), keeagent_settings_xml("id_work"));
    EXPECT_FALSE(rename_in_keeagent_settings(template_bytes, "id_other", "x"));
    const std::string file = document("<SelectedType>file</SelectedType><AttachmentName>k</AttachmentName>");
    EXPECT_FALSE(rename_in_keeagent_settings(utf8(file), "k", "x"));
    EXPECT_FALSE(rename_in_keeagent_settings(utf8("<AttachmentName>k</AttachmentName>"), "k", "x"));
}

}  // namespace
}  // namespace tarnwick::ssh
