#pragma once
// libzip's own wording for its error codes, so that faults we find ourselves while reading a
// member read like the ones libzip reports.

#include <zip.h>

#include <string>

namespace tarnwick::imports {

// The text of a libzip error code, with the system or zlib error number it carries, if any.
std::string zip_error_text(int code, int detail = 0);
// The text of a libzip error record.
std::string zip_error_text(zip_error_t& error);

}  // namespace tarnwick::imports
