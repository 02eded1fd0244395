#pragma once
// Writing an entry's fields. A value replaced or removed is released at once, a protected one
// wiped over its whole storage first.

#include <string_view>

#include "db/types/entry_handle.hpp"
#include "db/types/value.hpp"

namespace tarnwick::vault {

void entry_set_field(const kdbxmill::EntryMut& entry, std::string_view name, kdbxmill::Value value);
void entry_set_plain(const kdbxmill::EntryMut& entry, std::string_view name, std::string_view text);
// The text copied into new secret storage.
void entry_set_protected(const kdbxmill::EntryMut& entry, std::string_view name, std::string_view text);
// Nothing when the entry has no such field.
void entry_remove_field(const kdbxmill::EntryMut& entry, std::string_view name);

// The five standard fields (empty, "Password" protected) where they are missing, auto-type
// enabled when the entry has no settings for it, and the built-in icon 0 when it has no icon.
void ensure_standard_fields(const kdbxmill::EntryMut& entry);

}  // namespace tarnwick::vault
