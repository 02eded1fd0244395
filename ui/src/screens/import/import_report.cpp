/*
 * Reads the takeover's answer, in which the imported paths are required and the unit error is
 * optional.
 */
#include "screens/import/import_report.hpp"

namespace tarnwick::ui {

void decode_value(const Json& j, ImportReport& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("imported", out.imported);
    f.opt("unit_error", out.unit_error);
}

}  // namespace tarnwick::ui
