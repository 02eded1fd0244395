/*
 * Builds the benchmark database in memory, with field values and attachment bytes computed from
 * the entry and version numbers alone, so separate processes agree on them without sharing data.
 * build_database makes the groups first, then deals the entries out to them, calling fill_entry
 * for each entry and again for its history versions. bench_key gives the saving and the opening
 * side the same key.
 */
#pragma once
// The database the benchmarks open, save and change: 10,000 entries in 50 groups, each with
// custom fields, protected values and 3 history versions, and a 16 KiB attachment on every
// 100th entry.

#include <cstdint>
#include <string>
#include <vector>

#include "format/database_file.hpp"

namespace kdbxmill::bench {

inline constexpr int entry_count = 10000;
inline constexpr const char* password = "benchmark password";

inline DatabaseKey bench_key()
{
    DatabaseKey key;
    key.password = SecretText(password);
    return key;
}

inline void fill_entry(const EntryMut& entry, int n, int version)
{
    // Entry 7 in version 2 has the tag "7.2" and so the password "pw-7.2-Kx9!qZ"; title, user name
    // and URL depend on n alone.
    const std::string tag = std::to_string(n) + "." + std::to_string(version);
    entry->fields.insert_or_assign("Title", Value::make_unprotected("Entry " + std::to_string(n)));
    entry->fields.insert_or_assign("UserName", Value::make_unprotected("user" + std::to_string(n) + "@example.com"));
    entry->fields.insert_or_assign("Password", Value::make_protected(SecretText("pw-" + tag + "-Kx9!qZ")));
    entry->fields.insert_or_assign("URL", Value::make_unprotected("https://site" + std::to_string(n) + ".example/login"));
    entry->fields.insert_or_assign("Notes", Value::make_unprotected("Notes of entry " + tag + "\nsecond line"));
    entry->fields.insert_or_assign("Security question", Value::make_protected(SecretText("answer " + tag)));
    entry->fields.insert_or_assign("Account number", Value::make_unprotected("NL00BANK" + tag));
    entry->tags = {"bench", "group" + std::to_string(n % 50)};
}

// With a light key derivation unless told otherwise.
inline Database build_database(KdfConfig kdf = AesKdfConfig{1000})
{
    DatabaseConfig config;
    config.kdf = kdf;
    Database db(config, GroupId::new_v4(), kdbxmill::system_clock());
    db.root_group_mut()->name = "Root";
    std::vector<GroupId> groups;
    for (int g = 0; g < 50; ++g) {
        const GroupMut group = db.root_group_mut().add_group();
        group->name = "Group " + std::to_string(g);
        groups.push_back(group.id());
    }
    for (int n = 0; n < entry_count; ++n) {
        // Dealt out in turn, 200 entries to a group: entry 57 lands in Group 7.
        const EntryMut entry = GroupMut(db, groups[static_cast<std::size_t>(n % 50)]).add_entry();
        fill_entry(entry, n, 0);
        for (int version = 1; version <= 3; ++version)
            fill_entry(entry.push_history().as_mut(), n, version);
        if (n % 100 == 0) {
            std::vector<std::uint8_t> attachment(16 * 1024);
            // For n = 100 the bytes start 100, 231, 111. As 100 and 251 share no factor, the 100
            // attachments all differ in content.
            for (std::size_t i = 0; i < attachment.size(); ++i)
                attachment[i] = static_cast<std::uint8_t>((i * 131 + static_cast<std::size_t>(n)) % 251);
            entry.add_attachment("file" + std::to_string(n) + ".bin", AttachmentData::make_plain(std::move(attachment)));
        }
    }
    return db;
}

}  // namespace kdbxmill::bench
