/*
 * Makes the names of temporary uploads and backups, and recognizes them again later. The makers
 * and the recognizers share the same infix, marker and digest length, so changing one side alone
 * would leave files that are no longer recognized.
 */
#include "sync/remote_names.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "store/side_copies.hpp"
#include "store/time_text.hpp"

namespace tarnwick::sync {

namespace {

constexpr std::string_view upload_infix = ".sync-";
constexpr std::size_t upload_digest_length = 16;

// Exactly 17 characters: a dash and 16 lower-case hex digits.
bool is_digest_suffix(std::string_view text)
{
    return text.size() == 1 + upload_digest_length && text[0] == '-' &&
           std::ranges::all_of(text.substr(1), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string temporary_upload_name(std::string_view file_name, std::string_view time_text,
                                  std::string_view content_sha256)
{
    // A digest shorter than 16 characters would go in whole, and the name would then not be
    // recognized.
    return fmt::format("{}{}{}-{}", file_name, upload_infix, time_text, content_sha256.substr(0, upload_digest_length));
}

std::string remote_backup_name(std::string_view file_name, std::string_view time_text)
{
    return store::side_copy_name(file_name, store::backup_marker, time_text);
}

bool is_temporary_upload_name(std::string_view file_name, std::string_view name)
{
    const std::size_t time_at = file_name.size() + upload_infix.size();
    // The length is tested first because substr throws when its start lies past the end. For
    // "a.kdbx" the time text starts at index 12.
    if (name.size() < time_at + store::time_text_length || !name.starts_with(file_name) ||
        !name.substr(file_name.size()).starts_with(upload_infix) ||
        !store::is_time_text(name.substr(time_at, store::time_text_length)))
        return false;
    const std::string_view rest = name.substr(time_at + store::time_text_length);
    return rest.empty() || is_digest_suffix(rest);
}

bool is_remote_backup_name(std::string_view file_name, std::string_view name)
{
    return store::is_side_copy_name(file_name, store::backup_marker, "", name);
}

}  // namespace tarnwick::sync
