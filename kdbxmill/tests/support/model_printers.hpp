#pragma once
// Readable gtest output for model records. Protected values print as their length only.

#include <ostream>

#include "db/types/database.hpp"

namespace kdbxmill {

void PrintTo(const Times& times, std::ostream* out);
void PrintTo(const Group& group, std::ostream* out);
void PrintTo(const Entry& entry, std::ostream* out);
void PrintTo(const Database& db, std::ostream* out);

}  // namespace kdbxmill
