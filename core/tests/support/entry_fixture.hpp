#pragma once
// Small databases for the tests of views, lists and search: entries given as their fields.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "db/types/database.hpp"
#include "vault/view/entry_summary.hpp"

namespace tarnwick::testing {

struct Field {
    std::string_view name;
    std::string_view text;
    bool is_protected = false;
};

inline Field protected_field(std::string_view name, std::string_view text) { return {name, text, true}; }

// A database with only its root group, named "Root".
kdbxmill::Database empty_database();

// A new entry at the end of the group, holding exactly these fields.
kdbxmill::EntryMut add_entry(kdbxmill::Database& db, kdbxmill::GroupId group, std::initializer_list<Field> fields);

// Replaces or adds the fields of the version.
void set_fields(const kdbxmill::EntryMut& entry, std::initializer_list<Field> fields);

// The instant written as "2024-03-05T17:04:09Z".
kdbxmill::Timestamp utc(std::string_view text);

// The ids of the list's rows, in the list's order.
std::vector<std::string> summary_ids(const std::vector<vault::EntrySummary>& rows);

}  // namespace tarnwick::testing
