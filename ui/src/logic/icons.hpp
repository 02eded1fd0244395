#pragma once
// The 69 standard KDBX icons, drawn with Lucide glyphs.
#include "logic/vnode.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::ui {

inline constexpr std::size_t icon_count = 69;

struct IconName {
    std::string_view kdbx;   // the KDBX icon's name
    std::string_view lucide; // the glyph that draws it
};

// Index by the KDBX icon number. The mapping is ours; the build reads each glyph's paths from the
// lucide-static package (icon_bodies).
extern const std::array<IconName, icon_count> icon_names;
// The inner markup of each glyph, generated at build time.
extern const std::array<std::string_view, icon_count> icon_bodies;

inline constexpr int recycle_bin_icon = 43;
inline constexpr int folder_icon = 48;

// The svg markup of one icon; an absent index or one outside 0..68 draws icon 0.
std::string icon(std::optional<std::int64_t> index);
// The same icon as a node of the tree, inserted as raw markup.
VNode icon_node(std::optional<std::int64_t> index);

} // namespace tarnwick::ui
