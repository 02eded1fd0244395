#pragma once
// What each credential of an item does to the item's entry: the user name and password of its
// logins, its one-time codes, notes, custom fields, files and keys, or a refusal with the reason.

#include "import/convert/entry_draft.hpp"
#include "import/import_item.hpp"

namespace tarnwick::imports {

// A file's data is copied; apply_file takes bytes the caller owns instead.
void apply_credential(EntryDraft& draft, const ImportCredential& credential, ConversionState& state);
void apply_file(EntryDraft& draft, std::string_view name, kdbxmill::SecretBytes data);

}  // namespace tarnwick::imports
