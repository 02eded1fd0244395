/*
 * Turns libzip error codes and records into text by way of libzip's own formatter.
 */
#include "import/archive/zip_text.hpp"

namespace tarnwick::imports {

std::string zip_error_text(int code, int detail)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, detail);
    // Copied into a string first, because zip_error_fini frees the text that the record owns.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string zip_error_text(zip_error_t& error)
{
    return zip_error_strerror(&error);
}

}  // namespace tarnwick::imports
