#pragma once
// Every text the 1Password file-import modal shows.
#include <string_view>

namespace tarnwick::ui::file_import_text {

inline constexpr std::string_view title = "Import attachments from 1Password";
inline constexpr std::string_view unencrypted = "The export file is not encrypted. Delete it when this import is done.";
inline constexpr std::string_view onto_existing = "Onto existing entries";
inline constexpr std::string_view new_entries = "New entries in {}";
inline constexpr std::string_view already_here = "Already here";
inline constexpr std::string_view held_back = "Held back";
inline constexpr std::string_view refused = "Refused";
inline constexpr std::string_view total = "{} file{}, {} in all.";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view save = "Save";
inline constexpr std::string_view report = "{} file{} attached, {} entr{} made, {} already here.";
inline constexpr std::string_view done = "Done";

} // namespace tarnwick::ui::file_import_text
