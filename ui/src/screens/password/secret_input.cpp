/*
 * Builds the password input and its show/hide button without keeping state: the caller owns the
 * `show` flag, and `flip` has to change it and get the page rendered again.
 */
#include "screens/password/secret_input.hpp"

#include "screens/password/texts.hpp"

namespace tarnwick::ui {

namespace PT = password_text;

VNode secret_input(std::string_view id, bool show, bool autofocus)
{
    return h("input")
        .id(id)
        .attr("type", show ? "text" : "password")
        .attr("autocomplete", "off")
        .attr("spellcheck", "false")
        .flag("autofocus", autofocus);
}

VNode show_button(bool show, std::function<void()> flip)
{
    // The label names what a click will do, while aria-pressed tells the present state.
    return button(show ? PT::hide : PT::show)
        .attr("aria-pressed", show ? "true" : "false")
        .handle("click", [flip = std::move(flip)](Event&) { flip(); });
}

}  // namespace tarnwick::ui
