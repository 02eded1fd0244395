#pragma once
// The files this program makes beside the database on the server, by name: the temporary upload
// "{n}.sync-{time}" and the backup of a replaced file "{stem}.backup-{time}.{extension}", n being
// the database's file name as the address has it (percent-escapes kept).

#include <string>
#include <string_view>

namespace tarnwick::sync {

std::string temporary_upload_name(std::string_view file_name, std::string_view time_text);
std::string remote_backup_name(std::string_view file_name, std::string_view time_text);

// Whether the name is one that the functions above make for this file name with a well-formed time
// text. Names read from the state file are deleted on the server only when they are: a corrupted
// or hand-edited state file must not make a pass delete the database itself or a stranger's file.
bool is_temporary_upload_name(std::string_view file_name, std::string_view name);
bool is_remote_backup_name(std::string_view file_name, std::string_view name);

}  // namespace tarnwick::sync
