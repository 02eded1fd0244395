// The records whose fields are listed by hand — the deep copies of the model and the XML records
// the document is read into and written from — checked against a database in which every field
// holds a value other than its default: a field one list forgets makes a copy or a round trip
// differ. The checks that every field is set bind each record's members by position, so a field
// added to a record does not compile here until it is set and checked too.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/types/database.hpp"
#include "format/database_file.hpp"
#include "support/fake_clock.hpp"
#include "support/kdbx4_container.hpp"
#include "support/model_invariants.hpp"
#include "support/model_printers.hpp"
#include "support/sample_database.hpp"
#include "support/test_constants.hpp"

namespace kdbxmill {
namespace {

using testing::password_key;
using testing::test_password;

Timestamp at(std::int64_t unix_seconds)
{
    return FakeClock::at(unix_seconds);
}

// Times unlike those of a new item: five different instants, expiring, used.
Times times_from(std::int64_t start)
{
    // The usage count lies between 1 and 97 for a start that is not negative, so it cannot be
    // zero. For 1700003000 the remainder is 12 and the count 13.
    return Times{at(start), at(start + 1), at(start + 2), at(start + 3), at(start + 4), true,
                 static_cast<std::uint64_t>(start % 97 + 1)};
}

CustomData custom_data_named(const std::string& key, std::int64_t time)
{
    return CustomData{{key, CustomDataItem{CustomDataValue::from_text(key + " value"), at(time)}}};
}

// The ids are kept beside the database because they are made at random: the checks need them to
// find the one group, entry and icon that were filled in completely.
struct Built {
    Database db;
    GroupId work;     // every group field set
    EntryId login;    // every entry field set, two history versions
    CustomIconId icon;
};

// Every field of the current version but the custom icon (which only current versions keep in a
// file) and the history; `n` tells the values of one version from the others'.
void fill_version(Entry& entry, int n, GroupId previous_parent)
{
    const std::string mark = std::to_string(n);
    entry.fields.insert_or_assign("Title", Value::make_unprotected("Bank " + mark));
    entry.fields.insert_or_assign("UserName", Value::make_unprotected("alice"));
    entry.fields.insert_or_assign("Password", Value::make_protected(SecretText("password " + mark)));
    entry.fields.insert_or_assign("custom", Value::make_protected(SecretText("custom " + mark)));
    entry.tags = {"bank", "tag " + mark};
    // Ten seconds between versions leave room for the five instants of each: version 1 has
    // 1700001010 to 1700001014, version 2 starts at 1700001020. No two versions share a time.
    entry.times = times_from(1700001000 + 10 * n);
    entry.icon = IconId::built_in(20 + static_cast<std::uint64_t>(n));
    // n goes into one channel, so it has to stay within 0 to 255 for the versions to keep distinct
    // colors.
    entry.foreground_color = Color{255, 0, static_cast<std::uint8_t>(n)};
    entry.background_color = Color{10, 11, static_cast<std::uint8_t>(n)};
    entry.override_url = "cmd://open " + mark;
    entry.auto_type = AutoType{true, true, "{PASSWORD}" + mark, {{"Firefox - *", "{USERNAME}"}, {"Terminal " + mark, "{ENTER}"}}};
    entry.quality_check = false;
    entry.previous_parent_group = previous_parent;
    entry.custom_data = custom_data_named("entry " + mark, 1700002000 + n);
}

// Builds the groups first, because the entry and the metadata refer to them by id, then the
// versions of the login entry from oldest to newest, then the group, the metadata and the deleted
// objects. A new field in one of these records has to be given a value here.
Built every_field_database()
{
    Database db(testing::config_with(), GroupId::new_v4(), kdbxmill::system_clock());
    const GroupMut root = db.root_group_mut();
    root->name = "Root";
    const GroupMut work = root.add_group();
    const GroupMut nested = work.add_group();
    const GroupMut bin = root.add_group();
    const GroupMut templates = root.add_group();
    nested->name = "Nested";
    bin->name = "Recycle Bin";
    templates->name = "Templates";

    const CustomIconId icon = CustomIconId::new_v4();
    db.custom_icons.emplace(icon, CustomIcon{.id = icon, .data = {0x89, 'P', 'N', 'G'}, .name = "png",
                                             .last_modification = at(1700000600)});

    const EntryMut login = work.add_entry();
    const EntryMut note = nested.add_entry();
    note->fields.insert_or_assign("Title", Value::make_unprotected("Note"));

    // Each round fills the current version, adds an attachment and only then pushes it into the
    // history, so that no history version is left without attachments.
    fill_version(*login, 1, nested.id());
    login.add_attachment("first.bin", AttachmentData::make_plain({'%', 'P', 'D', 'F'}));
    login.push_history();
    fill_version(*login, 2, templates.id());
    // The length is given because the data begins with a zero byte; taken as a C string it would
    // be empty.
    login.add_attachment("second.bin", AttachmentData::make_protected(SecretBytes(std::string_view("\x00\x01\xFF", 3))));
    login.push_history();
    fill_version(*login, 3, bin.id());
    login.add_attachment("third.txt", AttachmentData::make_plain({'t', 'x', 't'}));
    // Has to follow the last fill_version, which sets a built-in icon and would replace this one.
    // The two history versions thus keep their built-in icons.
    EXPECT_TRUE(login.set_custom_icon(icon));

    work->name = "Work";
    work->notes = "notes of the group";
    work->tags = {"a", "b c"};
    work->icon = IconId::custom(icon);
    // The group's icon is assigned directly above, so the icon's own list of groups that use it
    // has to be brought into step by hand.
    db.custom_icons.at(icon).group_users.insert(work.id());
    work->times = times_from(1700003000);
    work->is_expanded = true;
    work->default_auto_type_sequence = "{USERNAME}{TAB}{PASSWORD}{ENTER}";
    work->enable_auto_type = false;
    work->enable_searching = true;
    work->last_top_visible_entry = login.id();
    work->previous_parent_group = templates.id();
    work->custom_data = custom_data_named("group", 1700003100);

    Meta& meta = db.meta;
    meta.generator = "Tarnwick";
    meta.database_name = "Every field";
    meta.database_name_changed = at(1700000001);
    // The line break is CR LF on purpose: an XML parser turns a bare CR LF into LF, so the text
    // survives a round trip only if the writer escapes the CR.
    meta.database_description = "line one\r\nline two";
    meta.database_description_changed = at(1700000002);
    meta.default_username = "alice";
    meta.default_username_changed = at(1700000003);
    meta.maintenance_history_days = 365;
    meta.color = Color{0xA0, 0xB1, 0xC2};
    meta.master_key_changed = at(1700000004);
    meta.master_key_change_rec = 30;
    meta.master_key_change_force = 90;
    meta.memory_protection = MemoryProtection{true, true, true, true, true};
    meta.recycle_bin_enabled = true;
    meta.recycle_bin_uuid = bin.id();
    meta.recycle_bin_changed = at(1700000005);
    meta.entry_templates_group = templates.id();
    meta.entry_templates_group_changed = at(1700000006);
    meta.last_selected_group = nested.id();
    meta.last_top_visible_group = work.id();
    meta.history_max_items = 10;
    meta.history_max_size = 6291456;
    meta.settings_changed = at(1700000007);
    meta.custom_data = custom_data_named("meta", 1700000008);

    // One record with a time of deletion and one without, since both forms have to survive copying
    // and saving.
    db.deleted_objects.emplace(Uuid::new_v4(), at(1700000700));
    db.deleted_objects.emplace(Uuid::new_v4(), std::nullopt);
    // The ids are taken out as values before db is moved from, because work and login are handles
    // into db.
    const GroupId work_id = work.id();
    const EntryId login_id = login.id();
    return Built{std::move(db), work_id, login_id, icon};
}

// Each member against the same member of a default record.
#define EXPECT_SET(member) EXPECT_FALSE(member == blank_##member) << #member

void expect_every_field_set(const Times& times)
{
    // The bindings name the members by position, and the second set repeats each name with the
    // blank_ prefix that EXPECT_SET puts in front. Both lists must follow the order of
    // declaration. The reference keeps the temporary default record alive to the end of the
    // function.
    const auto& [creation, last_modification, last_access, expiry, location_changed, expires, usage_count] = times;
    const auto& [blank_creation, blank_last_modification, blank_last_access, blank_expiry, blank_location_changed,
                 blank_expires, blank_usage_count] = Times{};
    EXPECT_SET(creation);
    EXPECT_SET(last_modification);
    EXPECT_SET(last_access);
    EXPECT_SET(expiry);
    EXPECT_SET(location_changed);
    EXPECT_SET(expires);
    EXPECT_SET(usage_count);
}

void expect_every_field_set(const CustomData& custom_data)
{
    // Without this an empty map would pass, as the loop would have nothing to check.
    ASSERT_FALSE(custom_data.empty());
    for (const auto& [key, item] : custom_data) {
        const auto& [value, last_modification] = item;
        const auto& [blank_value, blank_last_modification] = CustomDataItem{};
        EXPECT_SET(value) << " of " << key;
        EXPECT_SET(last_modification) << " of " << key;
    }
}

void expect_every_field_set(const AutoType& auto_type)
{
    const auto& [enabled, data_transfer_obfuscation, default_sequence, associations] = auto_type;
    const auto& [blank_enabled, blank_data_transfer_obfuscation, blank_default_sequence, blank_associations] = AutoType{};
    EXPECT_SET(enabled);
    EXPECT_SET(data_transfer_obfuscation);
    EXPECT_SET(default_sequence);
    EXPECT_SET(associations);
    // A list that differs from the empty default says nothing about its elements, so each
    // association is checked member by member too.
    for (const AutoTypeAssociation& association : associations) {
        const auto& [window, sequence] = association;
        const auto& [blank_window, blank_sequence] = AutoTypeAssociation{};
        EXPECT_SET(window);
        EXPECT_SET(sequence);
    }
}

// A current version (with its history) or, with `in_history`, a history version (without one).
void expect_every_field_set(const Entry& entry, bool in_history)
{
    const Entry blank;
    const auto& [id, parent, fields, attachments, tags, times, icon, foreground_color, background_color, override_url,
                 auto_type, quality_check, previous_parent_group, custom_data, history] = entry;
    const auto& [blank_id, blank_parent, blank_fields, blank_attachments, blank_tags, blank_times, blank_icon,
                 blank_foreground_color, blank_background_color, blank_override_url, blank_auto_type,
                 blank_quality_check, blank_previous_parent_group, blank_custom_data, blank_history] = blank;
    EXPECT_SET(id);
    EXPECT_SET(parent);
    EXPECT_SET(fields);
    EXPECT_SET(attachments);
    EXPECT_SET(tags);
    EXPECT_SET(times);
    EXPECT_SET(icon);
    EXPECT_SET(foreground_color);
    EXPECT_SET(background_color);
    EXPECT_SET(override_url);
    EXPECT_SET(auto_type);
    EXPECT_SET(quality_check);
    EXPECT_SET(previous_parent_group);
    EXPECT_SET(custom_data);
    // The comparison of times as a whole already passes when a single member differs from the
    // default. The overloads for the nested records make sure that each of their members does.
    expect_every_field_set(times);
    expect_every_field_set(custom_data);
    ASSERT_TRUE(auto_type);
    expect_every_field_set(*auto_type);
    // A history version must not carry a history of its own, which also ends the recursion one
    // level down.
    if (in_history) {
        EXPECT_FALSE(history);
        return;
    }
    ASSERT_TRUE(history);
    // Two versions were pushed while the entry was built. The exact count keeps the loop below
    // from passing over a history that is empty or cut short.
    ASSERT_EQ(history->size(), 2u);
    for (const Entry& version : *history)
        expect_every_field_set(version, true);
}

void expect_every_field_set(const Group& group)
{
    const auto& [id, parent, name, notes, tags, icon, times, is_expanded, default_auto_type_sequence, enable_auto_type,
                 enable_searching, last_top_visible_entry, previous_parent_group, custom_data, groups, entries] = group;
    const auto& [blank_id, blank_parent, blank_name, blank_notes, blank_tags, blank_icon, blank_times,
                 blank_is_expanded, blank_default_auto_type_sequence, blank_enable_auto_type, blank_enable_searching,
                 blank_last_top_visible_entry, blank_previous_parent_group, blank_custom_data, blank_groups,
                 blank_entries] = Group{};
    EXPECT_SET(id);
    EXPECT_SET(parent);
    EXPECT_SET(name);
    EXPECT_SET(notes);
    EXPECT_SET(tags);
    EXPECT_SET(icon);
    EXPECT_SET(times);
    EXPECT_SET(is_expanded);
    EXPECT_SET(default_auto_type_sequence);
    EXPECT_SET(enable_auto_type);
    EXPECT_SET(enable_searching);
    EXPECT_SET(last_top_visible_entry);
    EXPECT_SET(previous_parent_group);
    EXPECT_SET(custom_data);
    // Both child lists are filled because the group holds the nested group as well as the login
    // entry.
    EXPECT_SET(groups);
    EXPECT_SET(entries);
    expect_every_field_set(times);
    expect_every_field_set(custom_data);
}

void expect_every_field_set(const Meta& meta)
{
    const auto& [generator, database_name, database_name_changed, database_description, database_description_changed,
                 default_username, default_username_changed, maintenance_history_days, color, master_key_changed,
                 master_key_change_rec, master_key_change_force, memory_protection, recycle_bin_enabled,
                 recycle_bin_uuid, recycle_bin_changed, entry_templates_group, entry_templates_group_changed,
                 last_selected_group, last_top_visible_group, history_max_items, history_max_size, settings_changed,
                 custom_data] = meta;
    const auto& [blank_generator, blank_database_name, blank_database_name_changed, blank_database_description,
                 blank_database_description_changed, blank_default_username, blank_default_username_changed,
                 blank_maintenance_history_days, blank_color, blank_master_key_changed, blank_master_key_change_rec,
                 blank_master_key_change_force, blank_memory_protection, blank_recycle_bin_enabled,
                 blank_recycle_bin_uuid, blank_recycle_bin_changed, blank_entry_templates_group,
                 blank_entry_templates_group_changed, blank_last_selected_group, blank_last_top_visible_group,
                 blank_history_max_items, blank_history_max_size, blank_settings_changed, blank_custom_data] = Meta{};
    EXPECT_SET(generator);
    EXPECT_SET(database_name);
    EXPECT_SET(database_name_changed);
    EXPECT_SET(database_description);
    EXPECT_SET(database_description_changed);
    EXPECT_SET(default_username);
    EXPECT_SET(default_username_changed);
    EXPECT_SET(maintenance_history_days);
    EXPECT_SET(color);
    EXPECT_SET(master_key_changed);
    EXPECT_SET(master_key_change_rec);
    EXPECT_SET(master_key_change_force);
    EXPECT_SET(memory_protection);
    EXPECT_SET(recycle_bin_enabled);
    EXPECT_SET(recycle_bin_uuid);
    EXPECT_SET(recycle_bin_changed);
    EXPECT_SET(entry_templates_group);
    EXPECT_SET(entry_templates_group_changed);
    EXPECT_SET(last_selected_group);
    EXPECT_SET(last_top_visible_group);
    EXPECT_SET(history_max_items);
    EXPECT_SET(history_max_size);
    EXPECT_SET(settings_changed);
    EXPECT_SET(custom_data);
    // The record is optional. A set but default one would differ from an absent one and pass
    // above, so its five flags are checked one by one below.
    ASSERT_TRUE(memory_protection);
    const auto& [protect_title, protect_username, protect_password, protect_url, protect_notes] = *memory_protection;
    const auto& [blank_protect_title, blank_protect_username, blank_protect_password, blank_protect_url,
                 blank_protect_notes] = MemoryProtection{};
    EXPECT_SET(protect_title);
    EXPECT_SET(protect_username);
    EXPECT_SET(protect_password);
    EXPECT_SET(protect_url);
    EXPECT_SET(protect_notes);
    expect_every_field_set(custom_data);
}

void expect_every_field_set(const CustomIcon& icon)
{
    const auto& [id, data, name, last_modification, entry_users, group_users] = icon;
    const auto& [blank_id, blank_data, blank_name, blank_last_modification, blank_entry_users, blank_group_users] =
        CustomIcon{};
    EXPECT_SET(id);
    EXPECT_SET(data);
    EXPECT_SET(name);
    EXPECT_SET(last_modification);
    // Users of the two kinds are kept apart: the login entry fills this set and the work group the
    // next.
    EXPECT_SET(entry_users);
    EXPECT_SET(group_users);
}

void expect_every_field_set(const AttachmentPool& attachments)
{
    // One attachment was added for each of the three versions of the login entry.
    ASSERT_EQ(attachments.size(), 3u);
    bool some_protected = false;
    for (const auto& [key, attachment] : attachments) {
        // The id is the pool's key, 0 for the first attachment: it is compared with the rest.
        const auto& [data, users, id] = attachment;
        const auto& [blank_data, blank_users, blank_id] = Attachment{};
        EXPECT_SET(data);
        EXPECT_SET(users);
        // Collected over the whole pool, because only second.bin is protected and the two plain
        // ones would fail a check for each attachment.
        some_protected = some_protected || data.is_protected();
    }
    EXPECT_TRUE(some_protected);
}

#undef EXPECT_SET

// Checks the completely filled records only. The other groups and the note entry exist to be
// referred to and are left mostly at their defaults.
void expect_every_field_set(const Built& built)
{
    const Database& db = built.db;
    expect_every_field_set(db.meta);
    expect_every_field_set(db.groups.at(built.work));
    expect_every_field_set(db.entries.at(built.login), false);
    expect_every_field_set(db.custom_icons.at(built.icon));
    expect_every_field_set(db.attachments);
    // The pair of checks asks for both forms, a deletion with a time and one without, in whatever
    // order the map yields them.
    EXPECT_TRUE(std::ranges::any_of(db.deleted_objects, [](const auto& record) { return record.second.has_value(); }));
    EXPECT_TRUE(std::ranges::any_of(db.deleted_objects, [](const auto& record) { return !record.second.has_value(); }));
}

// The two tests below rest on this one: a field left at its default could be lost in a copy or a
// file without making a difference, and they would still pass.
TEST(EveryField, TheDatabaseSetsEveryFieldOfEveryRecord)
{
    const Built built = every_field_database();
    expect_every_field_set(built);
    EXPECT_TRUE(model_invariants_hold(built.db));
}

TEST(EveryField, DeepCopiesKeepEveryField)
{
    const Built built = every_field_database();
    const Database copy = built.db.clone_deep();
    EXPECT_EQ(copy, built.db);
    const Entry& login = built.db.entries.at(built.login);
    EXPECT_EQ(login.clone_deep(), login);
    // A history version has no history to lose, so its clone_version must equal it outright.
    const Entry version = login.history->front().clone_version();
    EXPECT_EQ(version, login.history->front());
    // For a current version clone_version leaves the history out. Putting a deep copy of the
    // history back must give the original again, which proves that nothing else was left out.
    Entry current = login.clone_version();
    EXPECT_FALSE(current.history);
    current.history = login.clone_deep().history;
    EXPECT_EQ(current, login);
    const Group& work = built.db.groups.at(built.work);
    EXPECT_EQ(work.clone(), work);
}

TEST(EveryField, SavingAndOpeningKeepsEveryField)
{
    const Built built = every_field_database();
    std::vector<std::uint8_t> file;
    const auto saved = built.db.save(file, password_key(test_password));
    ASSERT_TRUE(saved) << saved.error().message();
    const auto opened = Database::parse(file, password_key(test_password), kdbxmill::system_clock());
    ASSERT_TRUE(opened) << opened.error().message();
    // Compares the whole database; the narrower comparisons after it repeat parts of it, so that a
    // failure points to the record that differs.
    EXPECT_EQ(*opened, built.db);
    EXPECT_EQ(opened->meta, built.db.meta);
    EXPECT_EQ(opened->groups.at(built.work), built.db.groups.at(built.work));
    EXPECT_EQ(opened->entries.at(built.login), built.db.entries.at(built.login));
    EXPECT_TRUE(model_invariants_hold(*opened));
}

}  // namespace
}  // namespace kdbxmill
