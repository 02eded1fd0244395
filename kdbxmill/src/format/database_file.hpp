#pragma once
// Opening and saving database files: what callers of Database::parse and Database::save include
// to have the key and both errors complete.

#include "db/types/database.hpp"
#include "format/database_errors.hpp"
#include "format/keys/database_key.hpp"
#include "util/random.hpp"
