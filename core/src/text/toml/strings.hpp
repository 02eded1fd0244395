#pragma once
// The four string forms: basic "…" and literal '…' (also as keys), and their multi-line forms
// """…""" and '''…'''.

#include <string>

#include "text/toml/cursor.hpp"

namespace tarnwick::toml {

// Reads the string that starts at the cursor (on its first quote). Keys take only the
// single-line forms.
Read<std::string> read_string(Cursor& cursor, bool multi_line_allowed);

}  // namespace tarnwick::toml
