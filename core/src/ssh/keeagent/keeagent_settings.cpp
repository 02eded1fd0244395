/*
 * Reads, writes and edits the settings attachment that links an entry to its key. Reading decodes
 * the bytes to text and picks single elements by plain text search, not with an XML parser.
 * Writing fills the key's name into a fixed template, and renaming splices a new name into the
 * existing text, so that the other settings and the encoding survive. Names are escaped on the way
 * in and unescaped on the way out, which lets a written name compare equal when it is read back.
 */
#include "ssh/keeagent/keeagent_settings.hpp"

#include "ssh/keeagent/settings_text.hpp"
#include "util/utf8.hpp"

namespace tarnwick::ssh {

namespace {

// The template with its placeholder key name; the AttachmentName element is replaced whole.
constexpr std::string_view settings_template =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
    "<EntrySettings xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "    <AllowUseOfSshKey>true</AllowUseOfSshKey>\n"
    "    <AddAtDatabaseOpen>true</AddAtDatabaseOpen>\n"
    "    <RemoveAtDatabaseClose>true</RemoveAtDatabaseClose>\n"
    "    <UseConfirmConstraintWhenAdding>false</UseConfirmConstraintWhenAdding>\n"
    "    <UseLifetimeConstraintWhenAdding>false</UseLifetimeConstraintWhenAdding>\n"
    "    <LifetimeConstraintDuration>600</LifetimeConstraintDuration>\n"
    "    <Location>\n"
    "        <SelectedType>attachment</SelectedType>\n"
    "        <AttachmentName>id_ed25519</AttachmentName>\n"
    "        <SaveAttachmentToTempFile>false</SaveAttachmentToTempFile>\n"
    "        <FileName/>\n"
    "    </Location>\n"
    "</EntrySettings>";
// Must match the template's element character for character, because keeagent_settings_xml uses
// the search result without testing it.
constexpr std::string_view template_name_element = "<AttachmentName>id_ed25519</AttachmentName>";
static_assert(settings_template.size() == 756);
static_assert(template_name_element.size() == 43);

std::string tag(std::string_view open, std::string_view name, std::string_view close)
{
    std::string out(open);
    out += name;
    out += close;
    return out;
}

// Builds the result in one pass from left to right and does not search the replacements again:
// "&amp;amp;" with "&amp;" to "&" gives "&amp;". `from` must not be empty, or the position would
// not advance.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(text, at, hit - at);
        out += to;
    }
    out.append(text, at);
    text = std::move(out);
}

}  // namespace

// Finds the first element written exactly as "<name>"; one with attributes or a space before the
// bracket does not match. None means a missing element or a missing end tag, and an empty string
// means an element without content, so callers can tell the two apart.
std::optional<std::string> settings_tag_text(std::string_view text, std::string_view name)
{
    const std::string start = tag("<", name, ">");
    // The self-closing form counts when no start tag occurs anywhere in the text; otherwise the
    // start tag's content is used.
    if (text.find(tag("<", name, "/>")) != std::string_view::npos && text.find(start) == std::string_view::npos)
        return std::string();
    const std::size_t opened = text.find(start);
    if (opened == std::string_view::npos)
        return std::nullopt;
    const std::size_t begin = opened + start.size();
    const std::size_t end = text.find(tag("</", name, ">"), begin);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string value(kdbxmill::trim_white_space(text.substr(begin, end - begin)));
    // In this order, each over the whole text: an escaped "&lt;" stays "&lt;".
    static constexpr std::pair<std::string_view, std::string_view> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities)
        replace_all(value, entity, character);
    return value;
}

std::optional<KeeAgentSettings> read_keeagent_settings(std::span<const std::uint8_t> bytes)
{
    const std::optional<SettingsText> decoded = decode_settings_text(bytes);
    // Text that decodes but lacks the root element is treated as no settings at all, not as
    // settings with default values.
    if (!decoded || decoded->text.find("<EntrySettings") == std::string::npos)
        return std::nullopt;
    const std::string_view text = decoded->text;
    KeeAgentSettings settings;
    const std::string allow = settings_tag_text(text, "AllowUseOfSshKey").value_or("");
    // The first letter decides: "true" and "True" allow the use, while "false", "1", an empty
    // element or a missing one do not.
    settings.allow = !allow.empty() && (allow[0] == 'T' || allow[0] == 't');
    // The match is exact and case-sensitive; any other type, or none, leaves the location at its
    // initial value and takes the attachment's name. A missing name becomes empty here and does
    // not make the settings unreadable.
    if (settings_tag_text(text, "SelectedType") == "file") {
        settings.location = KeeAgentSettings::Location::File;
        settings.name = settings_tag_text(text, "FileName").value_or("");
    } else {
        settings.name = settings_tag_text(text, "AttachmentName").value_or("");
    }
    return settings;
}

// Escapes character by character, so an "&" it has added is not escaped again: "a&b" becomes
// "a&amp;b". The apostrophe stays, which is valid in element text.
std::string xml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::vector<std::uint8_t> keeagent_settings_xml(std::string_view key_attachment_name)
{
    std::string text(settings_template);
    // The whole element is swapped, not the bare name, so the search cannot hit some other part of
    // the template.
    text.replace(text.find(template_name_element), template_name_element.size(),
                 "<AttachmentName>" + xml_escape(key_attachment_name) + "</AttachmentName>");
    // The template's first line declares UTF-16, so the encoding chosen here has to agree with it.
    return encode_settings_text(text, SettingsEncoding::Utf16LeMarked);
}

// None means there is nothing to write: the settings are unreadable, point to a file, or name
// another attachment. A caller can therefore offer any renamed attachment and store the bytes when
// some come back.
std::optional<std::vector<std::uint8_t>> rename_in_keeagent_settings(std::span<const std::uint8_t> bytes,
                                                                     std::string_view old_name,
                                                                     std::string_view new_name)
{
    const std::optional<KeeAgentSettings> settings = read_keeagent_settings(bytes);
    if (!settings || settings->location == KeeAgentSettings::Location::File || settings->name != old_name)
        return std::nullopt;
    // The same bytes have just been decoded by read_keeagent_settings, so this second decoding is
    // used without a test.
    const std::optional<SettingsText> decoded = decode_settings_text(bytes);
    const std::string& text = decoded->text;
    constexpr std::string_view start = "<AttachmentName>";
    // The first start tag is also the one settings_tag_text reads, so the name compared above is
    // the name replaced. A self-closing element has no start tag and ends in none, even when
    // old_name is empty.
    const std::size_t opened = text.find(start);
    if (opened == std::string::npos)
        return std::nullopt;
    const std::size_t begin = opened + start.size();
    const std::size_t end = text.find("</AttachmentName>", begin);
    if (end == std::string::npos)
        return std::nullopt;
    // Everything between the tags is replaced, including white space that was trimmed for the
    // comparison; the text before and after is copied unchanged.
    const std::string renamed = text.substr(0, begin) + xml_escape(new_name) + text.substr(end);
    return encode_settings_text(renamed, decoded->encoding);
}

}  // namespace tarnwick::ssh
