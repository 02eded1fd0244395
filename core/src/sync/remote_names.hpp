#pragma once
// The files this program makes beside the database on the server, by name: the temporary upload
// "{n}.sync-{time}-{the first 16 hex digits of its SHA-256}" and the backup of a replaced file
// "{stem}.backup-{time}.{extension}", n being the database's file name as the address has it
// (percent-escapes kept). Two computers uploading within the same millisecond must not write one
// temporary file, or one's final move would bring the other's bytes: the digest tells them apart,
// and two uploads that share it share their bytes too.

#include <string>
#include <string_view>

namespace tarnwick::sync {

std::string temporary_upload_name(std::string_view file_name, std::string_view time_text,
                                  std::string_view content_sha256);
std::string remote_backup_name(std::string_view file_name, std::string_view time_text);

// Whether the name is one that the functions above make for this file name with a well-formed time
// text (a temporary name without the digest, as older versions made it, included). Names read from the state file are deleted on the server only when they are: a corrupted
// or hand-edited state file must not make a pass delete the database itself or a stranger's file.
bool is_temporary_upload_name(std::string_view file_name, std::string_view name);
bool is_remote_backup_name(std::string_view file_name, std::string_view name);

}  // namespace tarnwick::sync
