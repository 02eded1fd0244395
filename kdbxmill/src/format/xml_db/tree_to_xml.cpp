#include "format/xml_db/tree_to_xml.hpp"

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

template <class Id>
std::optional<Uuid> uuid_of(const std::optional<Id>& id)
{
    if (!id)
        return std::nullopt;
    return id->uuid;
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
                                       const TreeWriteContext& context)
{
    // Stopping here keeps the recursion as shallow as the reader's limit, whatever the model holds.
    if (depth > record_depth_limit)
        return fail(XmlDumpError::of(XmlDumpError::Kind::TooDeep));
    const GroupRef group(db, id);
    std::optional<XmlDumpError> fault;
    const auto children = [&] {
        for (const GroupId child : group->groups) {
            if (auto written = write_group(out, db, child, depth + 1, context); !written) {
                fault = std::move(written).error();
                return;
            }
        }
        for (const EntryId entry : group->entries) {
            auto record = entry_to_xml(EntryRef(db, entry), context);
            if (!record) {
                fault = XmlDumpError::cryptography(record.error());
                return;
            }
            entry_record.write(out, "Entry", *record);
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

Result<void, XmlDumpError> write_group_tree(XmlWriter& out, const Database& db, const TreeWriteContext& context)
{
    return write_group(out, db, db.root, root_group_depth, context);
}

}  // namespace kdbxmill::xml_db
