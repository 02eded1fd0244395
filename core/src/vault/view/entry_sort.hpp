#pragma once
// The orders of the entry list: the vault sorts by it, the configuration keeps the user's choice.

namespace tarnwick::vault {

enum class EntrySort { Title, Created, Modified };

}  // namespace tarnwick::vault
