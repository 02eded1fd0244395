#pragma once
// Every text the modal frame and the confirmation dialog show.
#include <string_view>

namespace tarnwick::ui::modal_text {

inline constexpr std::string_view unsaved = "You have unsaved changes.";
inline constexpr std::string_view keep_editing = "Keep editing";
inline constexpr std::string_view discard = "Discard";
inline constexpr std::string_view save = "Save";
inline constexpr std::string_view cancel = "Cancel";

} // namespace tarnwick::ui::modal_text
