/*
 * Turns an optional strength estimate into nodes for a password field to append: a single empty
 * bar hidden from assistive technology when there is no estimate, otherwise a bar followed by a
 * text line.
 */
#include "screens/password/meter.hpp"

namespace tarnwick::ui {

std::vector<VNode> meter(const std::optional<Strength>& strength)
{
    std::vector<VNode> out;
    if (!strength) {
        out.push_back(h("div").attr("aria-hidden", "true").cls("meter").child(h("span").attr("style", "width: 0")));
        return out;
    }
    // Scores above 4 count as 4, so label, class and aria value agree. The width is (s + 1) * 20
    // percent: 20 for score 0, 100 for score 4.
    std::uint64_t s = strength->score > 4 ? 4 : strength->score;
    std::string label(strength_label(s));
    out.push_back(h("div")
                      .role("meter")
                      .attr("aria-valuemin", "0")
                      .attr("aria-valuemax", "4")
                      .attr("aria-valuenow", std::to_string(s))
                      .attr("aria-valuetext", label)
                      .cls("meter level-" + std::to_string(s))
                      .child(h("span").attr("style", "width: " + std::to_string((s + 1) * 20) + "%")));
    VNode line = h("p").cls("muted meter-line").child(h("strong").text_child(label));
    if (strength->warning)
        line.add(text(". " + *strength->warning));
    for (const auto& suggestion : strength->suggestions)
        line.add(h("span").text_child(" " + suggestion));
    out.push_back(std::move(line));
    return out;
}

}  // namespace tarnwick::ui
