/*
 * Moves the parsed XML elements into the database model, decrypting protected values on the way.
 * One cipher serves the whole tree and its keystream advances with each protected value, so
 * groups, entries, history versions and strings must be visited in document order.
 * `group_from_xml` recurses through subgroups and hands entries to `entry_from_xml`, which handles
 * history by calling itself once per version. `register_pool_users` works from the entries and
 * groups already in the database, so it belongs after the tree is filled.
 */
#include "format/xml_db/tree_from_xml.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "util/utf8.hpp"

namespace kdbxmill::xml_db {

namespace {

std::optional<IconId> icon_from_xml(const std::optional<std::uint64_t>& number,
                                    const std::optional<Uuid>& custom, const CustomIconPool& icons)
{
    // A custom icon wins over a number, but only if the pool holds it: number 5 with an unknown
    // UUID gives built-in icon 5, and an unknown UUID alone gives no icon.
    if (custom && icons.contains(CustomIconId{*custom}))
        return IconId::custom(CustomIconId{*custom});
    if (number)
        return IconId::built_in(*number);
    return std::nullopt;
}

template <class Id>
std::optional<Id> id_of(const std::optional<Uuid>& uuid)
{
    if (!uuid)
        return std::nullopt;
    return Id{*uuid};
}

// The plaintext of a protected text, which is released once decoded (a long one is not held
// three times over); an absent or empty text takes no keystream.
Result<SecretText, XmlValueError> unprotect(std::optional<std::string>& text, Cipher& cipher)
{
    if (!text)
        return SecretText{};
    // Most protected values are short: their ciphertext is decoded on the stack.
    std::array<std::uint8_t, 768> small;
    std::vector<std::uint8_t> large;
    // The stack buffer of 768 bytes covers 1024 base64 characters. The result views one of the two
    // buffers, not the text, so the text can be released before decryption.
    const auto encrypted = TRY_WITH(base64_decode_small(*text, small, large), to_value_error);
    text.reset();
    if (encrypted.empty())
        return SecretText{};
    SecretBytes plain = TRY_WITH(cipher.decrypt(encrypted), to_value_error);
    // Swapping with an empty vector gives the memory back, which `clear()` need not do.
    // `encrypted` may view this buffer and must not be used from here on.
    std::vector<std::uint8_t>().swap(large);
    // Plaintext that is not valid UTF-8 does not fail the load; it goes through the lossy
    // conversion instead.
    if (is_valid_utf8(plain.view()))
        return SecretText(std::move(plain));
    return SecretText(utf8_lossy_secret(plain.view()));
}

Result<Value, XmlValueError> value_from_xml(StringValue&& read, Cipher& cipher)
{
    // Only protected values touch the cipher. An unprotected value with no text becomes an empty
    // string.
    if (!read.is_protected)
        return Value::make_unprotected(std::move(read.text).value_or(std::string{}));
    return Value::make_protected(TRY(unprotect(read.text, cipher)));
}

std::optional<kdbxmill::AutoType> auto_type_from_xml(std::optional<AutoTypeElement>&& read)
{
    if (!read)
        return std::nullopt;
    kdbxmill::AutoType auto_type;
    auto_type.enabled = read->enabled;
    // Absent, 0 and any number other than 1 all give false.
    auto_type.data_transfer_obfuscation = read->data_transfer_obfuscation == 1u;
    auto_type.default_sequence = std::move(read->default_sequence);
    for (AutoTypeAssociationElement& association : read->associations)
        auto_type.associations.push_back(
            {std::move(association.window), std::move(association.keystroke_sequence)});
    return auto_type;
}

// The entry's strings that stand before its `History` and those after it. Every writer spends
// the stream in document order, and some write fields after the history.
std::pair<std::span<StringField>, std::span<StringField>> strings_around_history(EntryElement& read)
{
    std::span<StringField> all = read.strings;
    if (!read.history)
        return {all, {}};
    // The binary search relies on the strings being sorted by document position. With strings at
    // 2, 5 and 9 and the history at 7, the first two come before it and the last one after.
    const auto split = std::ranges::partition_point(all, [&](const StringField& string) {
        return string.value.document_position < read.history->document_position;
    });
    const auto before = static_cast<std::size_t>(split - all.begin());
    return {all.first(before), all.subspan(before)};
}

// A history inside a history version has no place in the model, but its protected values hold
// their place in the keystream: they are decrypted and dropped.
Result<void, XmlValueError> consume_nested_history(History& history, Cipher& cipher)
{
    const auto consume = [&](std::span<StringField> strings) -> Result<void, XmlValueError> {
        for (StringField& string : strings)
            if (string.value.is_protected)
                TRY(unprotect(string.value.text, cipher));
        return {};
    };
    // Follows the same order as `entry_from_xml`: strings before the history, the history itself,
    // then the strings after it. Skipping a protected value would shift the keystream for every
    // later one in the document.
    for (EntryElement& entry : history.entries) {
        const auto [before, after] = strings_around_history(entry);
        TRY(consume(before));
        if (entry.history)
            TRY(consume_nested_history(*entry.history, cipher));
        TRY(consume(after));
    }
    return {};
}

Result<void, XmlValueError> strings_from_xml(std::span<StringField> strings, EntryMut version, Cipher& cipher)
{
    // Decrypted in document order, which is the order the values took from the stream; a later
    // field of a name replaces an earlier one.
    std::vector<std::pair<std::string, Value>> read;
    read.reserve(strings.size());
    for (StringField& string : strings) {
        Value value = TRY(value_from_xml(std::move(string.value), cipher));
        read.emplace_back(std::move(string.key), std::move(value));
    }
    // Nothing is stored until all strings have been decrypted, so a failure above leaves the
    // version's fields as they were.
    version->fields.insert_or_assign_all(std::move(read));
    return {};
}

// Files list the history oldest first (other programs prune it from the front), the model newest
// first: the document's last version becomes index 0. The versions are still filled in document
// order, which is the order their protected values take from the stream.
Result<void, XmlValueError> history_from_xml(History&& read, EntryMut current, const TreeContext& context)
{
    const GroupId parent = current->parent;
    const std::size_t count = read.entries.size();
    // A `History` element without entries still gives a history that is present but empty.
    current->history.emplace();
    current->history->reserve(count);
    // All versions are created before any is filled, because the oldest one, filled first, has the
    // highest index. Walking the document backwards puts its last version at index 0.
    for (std::size_t i = count; i-- > 0;) {
        // The current time is only a placeholder: `entry_from_xml` overwrites it with the times
        // that were read.
        kdbxmill::Entry version =
            kdbxmill::Entry::create(EntryId{read.entries[i].uuid}, parent, kdbxmill::Times::now(context.db.clock()));
        version.history.reset();
        current->history->push_back(std::move(version));
    }
    for (std::size_t i = 0; i < count; ++i) {
        // With three versions, document index 0 fills model index 2 and document index 2 fills
        // model index 0. The handle names a history version, so a further history inside it is
        // consumed rather than stored.
        const EntryMut handle(context.db, current.id(), EntryVersion::history(count - 1 - i));
        TRY(entry_from_xml(std::move(read.entries[i]), handle, context));
    }
    return {};
}

void register_icon_user(CustomIconPool& icons, const std::optional<IconId>& icon, EntryVersionId user)
{
    // An icon id that the pool does not hold is skipped.
    if (const auto id = custom_icon_of(icon))
        if (const auto it = icons.find(*id); it != icons.end())
            attachment_users_insert(it->second.entry_users, user);
}

}  // namespace

AttachmentPool pool_of(std::vector<AttachmentData>&& inner_binaries)
{
    AttachmentPool pool;
    // The id is the position in the list, so the third binary gets id 2; entries refer to
    // attachments by this id.
    for (AttachmentId id = 0; id < inner_binaries.size(); ++id)
        pool.emplace(id, Attachment{std::move(inner_binaries[id]), {}, id});
    return pool;
}

void register_pool_users(Database& db)
{
    // The ids are copied out first so that no iterator into `db.entries` is live while the calls
    // below work on the database itself.
    std::vector<EntryId> ids;
    ids.reserve(db.entries.size());
    for (const auto& [id, entry] : db.entries)
        ids.push_back(id);
    for (const EntryId id : ids)
        rebuild_attachment_users(db, id, rekey_attachment_users(db, id));
    for (const auto& [id, entry] : db.entries) {
        register_icon_user(db.custom_icons, entry.icon, {id, EntryVersion::current()});
        // An entry without a history counts as zero versions. The index registered is the model's,
        // where 0 is the newest version.
        const std::size_t versions = entry.history ? entry.history->size() : 0;
        for (std::size_t i = 0; i < versions; ++i)
            register_icon_user(db.custom_icons, (*entry.history)[i].icon, {id, EntryVersion::history(i)});
    }
    for (const auto& [id, group] : db.groups)
        if (const auto icon = custom_icon_of(group.icon))
            if (const auto it = db.custom_icons.find(*icon); it != db.custom_icons.end())
                it->second.group_users.insert(id);
}

std::vector<std::string> tags_from_xml(const std::optional<std::string>& text)
{
    std::vector<std::string> tags;
    if (!text)
        return tags;
    // There is one tag more than there are separators: "a,b;c" has two separators and gives three
    // tags.
    tags.reserve(1 + static_cast<std::size_t>(std::ranges::count_if(*text, [](char c) { return c == '\t' || c == ',' || c == ';'; })));
    std::string_view rest = *text;
    while (true) {
        const std::size_t cut = rest.find_first_of("\t,;");
        // Empty pieces are kept: "a,,b" gives "a", "" and "b", and a text that is present but
        // empty gives one empty tag. Without a separator, `cut` is `npos` and the whole rest is
        // taken.
        tags.emplace_back(trim_white_space(rest.substr(0, cut)));
        if (cut == std::string_view::npos)
            return tags;
        rest.remove_prefix(cut + 1);
    }
}

Result<void, XmlValueError> entry_from_xml(EntryElement&& read, EntryMut version, const TreeContext& context)
{
    {
        kdbxmill::Entry& v = *version;
        v.icon = icon_from_xml(read.icon_id, read.custom_icon_uuid, context.icons);
        v.foreground_color = read.foreground_color;
        v.background_color = read.background_color;
        v.override_url = std::move(read.override_url);
        v.tags = tags_from_xml(read.tags);
        v.times = times_from_xml(read.times);
    }
    // Both spans point into `read.strings`, which therefore has to stay in place until the second
    // group is decrypted.
    const auto [before_history, after_history] = strings_around_history(read);
    version->fields.reserve(read.strings.size());
    TRY(strings_from_xml(before_history, version, context.inner_cipher));
    for (BinaryField& binary : read.binaries) {
        // A reference to an attachment that is not in the pool is dropped without an error; a
        // repeated key keeps the last reference.
        if (context.attachments.contains(binary.value.ref))
            version->attachments.insert_or_assign(std::move(binary.key), binary.value.ref);
    }
    version->auto_type = auto_type_from_xml(std::move(read.auto_type));
    // Must stay between the two string groups, since protected values in the history take their
    // keystream there. Only a current version stores its history.
    if (read.history) {
        if (version.version().is_current())
            TRY(history_from_xml(std::move(*read.history), version, context));
        else
            TRY(consume_nested_history(*read.history, context.inner_cipher));
    }
    TRY(strings_from_xml(after_history, version, context.inner_cipher));
    kdbxmill::Entry& v = *version;
    if (read.custom_data)
        v.custom_data = custom_data_from_xml(std::move(*read.custom_data));
    // An absent element means the quality check is on.
    v.quality_check = read.quality_check.value_or(true);
    v.previous_parent_group = id_of<GroupId>(read.previous_parent_group);
    return {};
}

void group_fields_from_xml(GroupElement& read, kdbxmill::Group& g, const TreeContext& context)
{
    g.name = std::move(read.name);
    g.notes = std::move(read.notes);
    g.tags = tags_from_xml(read.tags);
    g.icon = icon_from_xml(read.icon_id, read.custom_icon_uuid, context.icons);
    g.times = times_from_xml(read.times);
    // An absent element means collapsed, whereas the auto-type and searching settings below are
    // passed on as read.
    g.is_expanded = read.is_expanded.value_or(false);
    g.default_auto_type_sequence = std::move(read.default_auto_type_sequence);
    g.enable_auto_type = read.enable_auto_type;
    g.enable_searching = read.enable_searching;
    g.last_top_visible_entry = id_of<EntryId>(read.last_top_visible_entry);
    if (read.custom_data)
        g.custom_data = custom_data_from_xml(std::move(*read.custom_data));
    g.previous_parent_group = id_of<GroupId>(read.previous_parent_group);
}

Result<void, XmlValueError> group_from_xml(GroupElement&& read, GroupMut group, const TreeContext& context)
{
    group_fields_from_xml(read, *group, context);
    // Subgroups and entries share one list that keeps their mixed order. Handling all entries
    // before the subgroups would decrypt values with the wrong part of the keystream.
    for (GroupChild& child : read.children) {
        if (auto* sub = std::get_if<GroupElement>(&child.item)) {
            // The child is inserted before it is filled, because the recursive call needs a handle
            // to it. A refused insertion ends the whole load with an error.
            const GroupMut created = TRY_WITH(group.insert_group_with_id(GroupId{sub->uuid}), to_value_error);
            TRY(group_from_xml(std::move(*sub), created, context));
        } else {
            EntryElement& entry = std::get<EntryElement>(child.item);
            const EntryMut created = TRY_WITH(group.insert_entry_with_id(EntryId{entry.uuid}), to_value_error);
            TRY(entry_from_xml(std::move(entry), created, context));
        }
        // The assignment destroys the element that `sub` or `entry` pointed to, so it has to come
        // last in the loop.
        child.item = EntryElement{};  // what was read is released as soon as it lives in the model
    }
    return {};
}

}  // namespace kdbxmill::xml_db
