#pragma once
// The name the user gives a new database, checked and cleaned before the file is named after it.

#include <string_view>

#include "util/result.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// The name trimmed of white space, without a final ".kdbx" in any letter case: a part of the
// given text. BadName with the first reason that applies: "it is empty", "it is too long" (more
// than 100 characters), "it starts with a dot", "it has a character a file name cannot".
kdbxmill::Result<std::string_view, VaultError> check_database_name(std::string_view name);

}  // namespace tarnwick::vault
