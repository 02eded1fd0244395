#include "sync/remote_names.hpp"

#include <fmt/format.h>

#include "store/side_copies.hpp"
#include "store/time_text.hpp"

namespace tarnwick::sync {

namespace {

constexpr std::string_view upload_infix = ".sync-";

}  // namespace

std::string temporary_upload_name(std::string_view file_name, std::string_view time_text)
{
    return fmt::format("{}{}{}", file_name, upload_infix, time_text);
}

std::string remote_backup_name(std::string_view file_name, std::string_view time_text)
{
    return side_copy_name(file_name, backup_marker, time_text);
}

bool is_temporary_upload_name(std::string_view file_name, std::string_view name)
{
    return name.size() == file_name.size() + upload_infix.size() + time_text_length && name.starts_with(file_name) &&
           name.substr(file_name.size()).starts_with(upload_infix) &&
           is_time_text(name.substr(file_name.size() + upload_infix.size()));
}

bool is_remote_backup_name(std::string_view file_name, std::string_view name)
{
    return is_side_copy_name(file_name, backup_marker, "", name);
}

}  // namespace tarnwick::sync
