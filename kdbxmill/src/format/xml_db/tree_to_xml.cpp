#include "format/xml_db/tree_to_xml.hpp"

#include "format/xml_db/entry_parts.hpp"
#include "format/xml_db/kinds.hpp"
#include "util/base64.hpp"

namespace kdbxmill::xml_db {

namespace {

// KeePassFile and Root stand above the root group.
constexpr int root_group_depth = 3;

void icon_to_xml(const std::optional<IconId>& icon, std::optional<std::uint64_t>& number, std::optional<Uuid>& custom)
{
    if (!icon)
        return;
    if (const auto id = icon->custom_id())
        custom = id->uuid;
    else
        number = icon->built_in_number();
}

std::optional<std::string> tags_to_xml(const std::vector<std::string>& tags)
{
    if (tags.empty())
        return std::nullopt;
    std::string joined = tags.front();
    for (std::size_t i = 1; i < tags.size(); ++i) {
        joined += ';';
        joined += tags[i];
    }
    return joined;
}

std::optional<CustomDataElement> custom_data_if_any(const kdbxmill::CustomData& data)
{
    if (data.empty())
        return std::nullopt;
    return custom_data_to_xml(data);
}

// An empty protected value is written empty and takes no keystream.
Result<StringValue, CryptographyError> value_to_xml(const Value& value, Cipher& cipher)
{
    if (!value.is_protected())
        return StringValue{false, 0, std::string(value.text())};
    const std::string_view text = value.text();
    if (text.empty())
        return StringValue{true, 0, std::string()};
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const SecretBytes encrypted = TRY(cipher.encrypt(bytes));
    return StringValue{true, 0, base64_encode(encrypted.span())};
}

std::optional<AutoTypeElement> auto_type_to_xml(const std::optional<kdbxmill::AutoType>& auto_type)
{
    if (!auto_type)
        return std::nullopt;
    AutoTypeElement out{auto_type->enabled, auto_type->data_transfer_obfuscation ? 1u : 0u, auto_type->default_sequence, {}};
    for (const kdbxmill::AutoTypeAssociation& association : auto_type->associations)
        out.associations.push_back({association.window, association.sequence});
    return out;
}

std::uint64_t written_ref(AttachmentId id, const TreeWriteContext& context)
{
    return context.renumbered ? context.renumbered->at(id) : id;
}

Result<EntryElement, CryptographyError> version_to_xml(const kdbxmill::Entry& version, const TreeWriteContext& context)
{
    EntryElement out;
    icon_to_xml(version.icon, out.icon_id, out.custom_icon_uuid);
    out.strings.reserve(version.fields.size());
    for (const auto& [key, value] : version.fields)
        out.strings.push_back({key, TRY(value_to_xml(value, context.inner_cipher))});
    for (const auto& [name, id] : version.attachments)
        out.binaries.push_back({name, {written_ref(id, context)}});
    if (version.history) {
        out.history.emplace();
        out.history->entries.reserve(version.history->size());
        // Oldest first, as other programs keep it: they prune a history from its front.
        for (auto older = version.history->rbegin(); older != version.history->rend(); ++older)
            out.history->entries.push_back(TRY(version_to_xml(*older, context)));
    }
    out.custom_data = custom_data_if_any(version.custom_data);
    out.uuid = version.id.uuid;
    out.foreground_color = version.foreground_color;
    out.background_color = version.background_color;
    out.override_url = version.override_url;
    out.tags = tags_to_xml(version.tags);
    out.times = times_to_xml(version.times);
    out.auto_type = auto_type_to_xml(version.auto_type);
    out.quality_check = version.quality_check;
    out.previous_parent_group = uuid_of(version.previous_parent_group);
    return out;
}

// The times as times_record writes times_to_xml's record of them.
void write_times(XmlWriter& out, const kdbxmill::Times& times)
{
    const auto instant = [&](std::string_view name, const std::optional<Timestamp>& time) {
        if (!time)
            return;
        out.begin(name);
        out.base64_text(timestamp_bytes(*time));
        out.end();
    };
    out.begin_record("Times");
    instant("CreationTime", times.creation);
    instant("LastModificationTime", times.last_modification);
    instant("LastAccessTime", times.last_access);
    instant("ExpiryTime", times.expiry);
    kind::optional_boolean.write(out, "Expires", times.expires, nullptr);
    kind::optional_number.write(out, "UsageCount", times.usage_count, nullptr);
    instant("LocationChanged", times.location_changed);
    out.end_record();
}

// One version written straight from the model, field for field as entry_record writes the
// record that version_to_xml makes of it: the save writes hundreds of thousands of fields, and
// the record would copy each of them first. The rare parts (auto-type, custom data) still go
// through their records. `scratch` is reused from entry to entry.
Result<void, CryptographyError> write_version(XmlWriter& out, const kdbxmill::Entry& version,
                                              const TreeWriteContext& context, std::string& scratch)
{
    out.begin_record("Entry");
    out.begin("UUID");
    out.base64_text(version.id.uuid.bytes);
    out.end();
    std::optional<std::uint64_t> icon_number;
    std::optional<Uuid> custom_icon;
    icon_to_xml(version.icon, icon_number, custom_icon);
    kind::optional_number.write(out, "IconID", icon_number, nullptr);
    kind::optional_uuid.write(out, "CustomIconUUID", custom_icon, nullptr);
    kind::optional_color.write(out, "ForegroundColor", version.foreground_color, nullptr);
    kind::optional_color.write(out, "BackgroundColor", version.background_color, nullptr);
    if (version.override_url)
        out.text_element("OverrideURL", *version.override_url);
    if (!version.tags.empty()) {
        // Escaped as one text, so that a fault names its place in the joined text.
        scratch = version.tags.front();
        for (std::size_t i = 1; i < version.tags.size(); ++i) {
            scratch += ';';
            scratch += version.tags[i];
        }
        out.text_element("Tags", scratch);
    }
    write_times(out, version.times);
    for (const auto& [key, value] : version.fields) {
        out.begin_record("String");
        out.text_element("Key", key);
        out.begin_record("Value");
        const std::string_view text = value.text();
        if (!value.is_protected()) {
            out.text(text);
        } else {
            out.attribute("Protected", "True");
            // An empty protected value takes no keystream.
            if (!text.empty()) {
                const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
                const SecretBytes encrypted = TRY(context.inner_cipher.encrypt(bytes));
                out.base64_text(encrypted.span());
            }
        }
        out.end_record();
        out.end_record();
    }
    for (const auto& [name, id] : version.attachments) {
        out.begin_record("Binary");
        out.text_element("Key", name);
        out.begin_record("Value");
        out.attribute("Ref", *kind::reference_number.format(written_ref(id, context)));
        out.end_record();
        out.end_record();
    }
    if (version.auto_type)
        auto_type_record.write(out, "AutoType", *auto_type_to_xml(version.auto_type));
    if (version.history) {
        out.begin_record("History");
        // Oldest first, as version_to_xml orders them.
        for (auto older = version.history->rbegin(); older != version.history->rend(); ++older)
            TRY(write_version(out, *older, context, scratch));
        out.end_record();
    }
    if (!version.custom_data.empty())
        custom_data_record.write(out, "CustomData", custom_data_to_xml(version.custom_data));
    kind::optional_boolean.write(out, "QualityCheck", std::optional<bool>(version.quality_check), nullptr);
    kind::optional_uuid.write(out, "PreviousParentGroup", uuid_of(version.previous_parent_group), nullptr);
    out.end_record();
    return {};
}

GroupElement group_fields_to_xml(const kdbxmill::Group& group)
{
    GroupElement out;
    out.uuid = group.id.uuid;
    out.name = group.name;
    out.notes = group.notes;
    icon_to_xml(group.icon, out.icon_id, out.custom_icon_uuid);
    out.times = times_to_xml(group.times);
    out.is_expanded = group.is_expanded;
    out.default_auto_type_sequence = group.default_auto_type_sequence;
    out.enable_auto_type = group.enable_auto_type;
    out.enable_searching = group.enable_searching;
    out.last_top_visible_entry = uuid_of(group.last_top_visible_entry);
    out.previous_parent_group = uuid_of(group.previous_parent_group);
    out.tags = tags_to_xml(group.tags);
    out.custom_data = custom_data_if_any(group.custom_data);
    return out;
}

// The group's own fields; its children are written in their place as the group is written.
Result<void, XmlDumpError> write_group(XmlWriter& out, const Database& db, GroupId id, int depth,
                                       const TreeWriteContext& context, std::string& scratch)
{
    // Stopping here keeps the recursion as shallow as the reader's limit, whatever the model holds.
    if (depth > record_depth_limit)
        return fail(XmlDumpError::of(XmlDumpError::Kind::TooDeep));
    const GroupRef group(db, id);
    std::optional<XmlDumpError> fault;
    const auto children = [&] {
        for (const GroupId child : group->groups) {
            if (auto written = write_group(out, db, child, depth + 1, context, scratch); !written) {
                fault = std::move(written).error();
                return;
            }
        }
        if (context.parts != nullptr) {
            for (const EntryId entry : group->entries)
                context.parts->add(out, entry);
            context.parts->end_run(out);
            return;
        }
        for (const EntryId entry : group->entries) {
            if (auto written = write_version(out, *EntryRef(db, entry), context, scratch); !written) {
                fault = XmlDumpError::cryptography(written.error());
                return;
            }
        }
    };
    group_record.write_streaming(out, "Group", group_fields_to_xml(*group), "$value", children);
    if (fault)
        return fail(std::move(*fault));
    return {};
}

}  // namespace

Result<EntryElement, CryptographyError> entry_to_xml(EntryRef entry, const TreeWriteContext& context)
{
    return version_to_xml(*entry, context);
}

Result<void, CryptographyError> write_entry(XmlWriter& out, EntryRef entry, const TreeWriteContext& context)
{
    std::string scratch;
    return write_version(out, *entry, context, scratch);
}

Result<void, CryptographyError> write_entry(XmlWriter& out, const kdbxmill::Entry& entry, const TreeWriteContext& context,
                                            std::string& scratch)
{
    return write_version(out, entry, context, scratch);
}

// As write_version spends it: every protected value that is not empty, the history's too.
std::uint64_t keystream_spent(const kdbxmill::Entry& entry)
{
    std::uint64_t spent = 0;
    for (const auto& [key, value] : entry.fields) {
        if (value.is_protected())
            spent += value.text().size();
    }
    if (entry.history) {
        for (const kdbxmill::Entry& older : *entry.history)
            spent += keystream_spent(older);
    }
    return spent;
}

Result<void, XmlDumpError> write_group_tree(XmlWriter& out, const Database& db, const TreeWriteContext& context)
{
    std::string scratch;
    return write_group(out, db, db.root, root_group_depth, context, scratch);
}

}  // namespace kdbxmill::xml_db
