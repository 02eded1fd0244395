/*
 * Rebuilds the group tree and its entries from a flat run of typed fields. Both record readers
 * pull fields through read_field, which checks type and length against a table, until the
 * end-of-record field closes the record; after that the record is judged and built into the
 * database. Groups come first: their nesting is worked out from level numbers, and the map they
 * return, from file ID to GroupId, is what places the entries. Both steps share one cursor, so
 * they must run in the order of the content.
 */
#include "format/kdb/records.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "util/utf8.hpp"

namespace kdbxmill {

namespace {

// Closes a group or entry record. It is still a full field with a length, which must be 0, so it
// takes six bytes.
constexpr std::uint16_t end_of_record = 0xFFFF;

struct Field {
    std::uint16_t type;
    std::span<const std::uint8_t> data;
};

// A field type a record admits, and the length it requires (none: any length).
struct FieldRule {
    std::uint16_t type;
    std::optional<std::uint32_t> length;
};

// The fixed lengths of types 1 and 8 guarantee that load_le in read_group_record gets exactly the
// 4 or 2 bytes it converts.
constexpr std::array<FieldRule, 11> group_rules{{
    {0, {}}, {1, 4}, {2, {}}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 4}, {8, 2}, {9, 4}, {end_of_record, 0},
}};

constexpr std::array<FieldRule, 16> entry_rules{{
    {0, {}}, {1, 16}, {2, 4}, {3, 4}, {4, {}}, {5, {}}, {6, {}}, {7, {}},
    {8, {}}, {9, 5}, {10, 5}, {11, 5}, {12, 5}, {13, {}}, {14, {}}, {end_of_record, 0},
}};

enum GroupField : std::uint16_t { GroupIdField = 1, GroupName = 2, GroupLevel = 8 };
enum EntryField : std::uint16_t {
    EntryGroupId = 2,
    EntryPassword = 7,
    AttachmentName = 13,
    AttachmentBody = 14,
};

// The text fields of an entry record, by field type.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 5> text_fields{{
    {4, standard_field::title},
    {5, standard_field::url},
    {6, standard_field::username},
    {EntryPassword, standard_field::password},
    {8, standard_field::notes},
}};

// The whole field must lie inside the content before its type is judged.
template <std::size_t N>
Result<Field, DatabaseOpenError> read_field(KdbCursor& cursor, const std::array<FieldRule, N>& rules,
                                            KdbError (*unknown_type)(std::uint16_t))
{
    const auto type = TRY(cursor.read<std::uint16_t>());
    const auto length = TRY(cursor.read<std::uint32_t>());
    const auto data = TRY(cursor.take(length));
    const auto rule = std::find_if(rules.begin(), rules.end(), [type](const FieldRule& r) { return r.type == type; });
    if (rule == rules.end())
        return fail(DatabaseOpenError::format(unknown_type(type)));
    // A group's level field (type 8) of 4 bytes fails here with type 8, length 4 and required
    // length 2. A rule without a length lets any size through, 0 included.
    if (rule->length && *rule->length != length)
        return fail(DatabaseOpenError::format(KdbError::invalid_field_length(type, length, *rule->length)));
    return Field{type, data};
}

// The fields of one group record; a repeated field replaces the earlier one.
struct GroupRecord {
    std::optional<std::uint32_t> id;
    std::optional<std::string> name;
    std::optional<std::uint16_t> level;
};

// Does not check that ID and level were present: fields may come in any order, so kdb_read_groups
// checks them once the record is complete.
Result<GroupRecord, DatabaseOpenError> read_group_record(KdbCursor& cursor)
{
    GroupRecord record;
    for (;;) {
        const Field field = TRY(read_field(cursor, group_rules, &KdbError::invalid_group_field_type));
        switch (field.type) {
        case GroupIdField:
            record.id = load_le<std::uint32_t>(field.data);
            break;
        case GroupName:
            record.name = kdb_string(field.data);
            break;
        case GroupLevel:
            record.level = load_le<std::uint16_t>(field.data);
            break;
        case end_of_record:
            return record;
        default:
            break;  // read for its length only
        }
    }
}

// Attachment halves waiting for their partner. They outlive the entry record they came from.
struct PendingAttachment {
    std::optional<std::string> name;
    std::optional<SecretBytes> data;
};

// The fields of one entry record.
struct EntryRecord {
    std::optional<std::uint32_t> group;
    FieldMap fields;
    std::map<std::string, SecretBytes> attachments;  // a later pair of the same name replaces the earlier
};

// Writers put an empty name with empty data into every entry that has no attachment; such a
// pair is no attachment.
void store_attachment(EntryRecord& record, std::string name, SecretBytes data)
{
    if (name.empty() && data.empty())
        return;
    record.attachments.insert_or_assign(std::move(name), std::move(data));
}

void read_attachment_name(EntryRecord& record, PendingAttachment& pending, std::span<const std::uint8_t> data)
{
    std::string name = kdb_string(data);
    if (pending.data) {
        store_attachment(record, std::move(name), pending.data->clone());
        pending.name.reset();
    } else {
        pending.name = std::move(name);
    }
}

void read_attachment_body(EntryRecord& record, PendingAttachment& pending, std::span<const std::uint8_t> data)
{
    if (pending.name) {
        store_attachment(record, *pending.name, SecretBytes(data));
        pending.data.reset();
    } else {
        pending.data = SecretBytes(data);
    }
}

void read_text_field(EntryRecord& record, std::uint16_t type, std::span<const std::uint8_t> data)
{
    // The result is used without a test for end(): the caller passes types 4 to 8, and text_fields
    // has a row for all five. A wider range in the caller needs a new row in the table.
    const auto it = std::find_if(text_fields.begin(), text_fields.end(), [type](const auto& f) { return f.first == type; });
    Value value = type == EntryPassword ? Value::make_protected(kdb_secret_string(data))
                                        : Value::make_unprotected(kdb_string(data));
    record.fields.insert_or_assign(std::string(it->second), std::move(value));
}

Result<EntryRecord, DatabaseOpenError> read_entry_record(KdbCursor& cursor, PendingAttachment& pending)
{
    EntryRecord record;
    for (;;) {
        const Field field = TRY(read_field(cursor, entry_rules, &KdbError::invalid_entry_field_type));
        if (field.type == end_of_record)
            return record;
        if (field.type == EntryGroupId)
            record.group = load_le<std::uint32_t>(field.data);
        else if (field.type >= 4 && field.type <= 8)
            read_text_field(record, field.type, field.data);
        else if (field.type == AttachmentName)
            read_attachment_name(record, pending, field.data);
        else if (field.type == AttachmentBody)
            read_attachment_body(record, pending, field.data);
        // the others are read for their length only: UUID, icon and times are not taken over
    }
}

// The record is taken by value so that its fields and attachment data can be moved out without a
// copy; the loop binds by non-const reference for the same reason.
void build_entry(Database& db, GroupId group, EntryRecord record)
{
    const EntryMut entry = GroupMut(db, group).add_entry();
    entry->fields = std::move(record.fields);
    for (auto& [name, data] : record.attachments)
        entry.add_attachment(name, AttachmentData::make_protected(std::move(data)));
}

}  // namespace

std::string kdb_string(std::span<const std::uint8_t> bytes)
{
    std::string text = utf8_lossy(bytes);
    // For text of nothing but NULs find_last_not_of returns npos, and npos + 1 wraps to 0, so
    // everything is erased. Inner NULs stay: a, NUL, b, NUL, NUL keeps its first three characters.
    text.erase(text.find_last_not_of('\0') + 1);
    return text;
}

SecretText kdb_secret_string(std::span<const std::uint8_t> bytes)
{
    SecretBytes text = utf8_lossy_secret({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    std::size_t length = text.size();
    // Trims like kdb_string, but inside the secret buffer. Testing length first keeps the index
    // from going below 0 when the text is empty or all NULs.
    while (length > 0 && text.data()[length - 1] == 0)
        --length;
    text.resize(length);
    return SecretText(std::move(text));
}

Result<KdbGroupMap, DatabaseOpenError> kdb_read_groups(Database& db, std::uint32_t count, KdbCursor& cursor)
{
    KdbGroupMap ids{{0, db.root}};
    // The latest group of each level; its length is the deepest level the next group may take.
    std::vector<GroupId> parents{db.root};
    for (std::uint32_t i = 0; i < count; ++i) {
        const GroupRecord record = TRY(read_group_record(cursor));
        if (!record.id)
            return fail(DatabaseOpenError::format(KdbError::invalid_group_id(std::nullopt)));
        const auto allowed = static_cast<std::uint16_t>(parents.size());
        // This bound makes parents[level - 1] below a valid index. After a single group at level 0
        // the size is 1, so a group at level 2 is refused: its parent at level 1 does not exist.
        if (!record.level || *record.level > parents.size())
            return fail(DatabaseOpenError::format(KdbError::invalid_group_level(record.level, allowed)));
        const std::uint16_t level = *record.level;
        if (level > kdb_deepest_group_level)
            return fail(DatabaseOpenError::format(KdbError::group_too_deep(level, kdb_deepest_group_level)));
        // Levels 0, 1, 1, 2, 0 give A under the root, B and C under A, D under C, and E under the
        // root. C finds A in parents[0]; the resize to 1 then drops B before C is added, so D
        // finds C in parents[1].
        const GroupId parent = level == 0 ? db.root : parents[level - 1];
        const GroupMut group = GroupMut(db, parent).add_group();
        // A group without a name field gets an empty name; unlike a missing ID or level, this is
        // no error.
        group->name = record.name.value_or(std::string());
        ids.insert_or_assign(*record.id, group.id());
        // Cuts off the groups of this level and deeper, whose branches end here. As level is at
        // most the current length, the vector does not grow.
        parents.resize(level);
        parents.push_back(group.id());
    }
    return ids;
}

Result<void, DatabaseOpenError> kdb_read_entries(Database& db, const KdbGroupMap& groups, std::uint32_t count,
                                                 KdbCursor& cursor)
{
    PendingAttachment pending;
    // A count larger than the number of records ends in the cursor's end-of-file error; bytes
    // after the last counted entry are left unread.
    for (std::uint32_t i = 0; i < count; ++i) {
        EntryRecord record = TRY(read_entry_record(cursor, pending));
        // A missing group ID is reported without a number, an unknown one with it. An entry with
        // ID 0 goes to the root unless a group record took that ID.
        if (!record.group)
            return fail(DatabaseOpenError::format(KdbError::invalid_group_id(std::nullopt)));
        const auto group = groups.find(*record.group);
        if (group == groups.end())
            return fail(DatabaseOpenError::format(KdbError::invalid_group_id(*record.group)));
        build_entry(db, group->second, std::move(record));
    }
    return {};
}

}  // namespace kdbxmill
