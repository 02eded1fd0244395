#pragma once
// A database's tree as one line of text, for comparing shapes in tests: a group is its name
// followed by its entries' titles in brackets and its child groups in braces, in display order,
// as in "Root[a]{Mail{Deep[b]}Other}".

#include <string>

#include "db/types/database.hpp"

namespace kdbxmill::testing {

std::string tree_outline(const Database& db);

// The first entry or group (depth first, display order) with the title or name; it must exist.
EntryRef entry_titled(const Database& db, std::string_view title);
GroupRef group_named(const Database& db, std::string_view name);

}  // namespace kdbxmill::testing
