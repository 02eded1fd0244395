/*
 * Draws a collapsible block that edits a passphrase recipe and requests a phrase from the back
 * end. The inputs write straight into spec_ and ask for a redraw, so the next render shows the
 * changed recipe and its recomputed bit count. The button sends spec_ as it stands at the click,
 * and the answer leaves through one of the two callbacks given to render().
 */
#include "screens/password/passphrase_generator.hpp"

#include "logic/bridge.hpp"
#include "logic/format.hpp"
#include "logic/wipe.hpp"
#include "screens/form/form_parts.hpp"
#include "screens/password/texts.hpp"

namespace tarnwick::ui {

namespace PT = password_text;

VNode PassphraseGenerator::options()
{
    auto redraw = [this] { host_.request_render(); };
    VNode row = h("div").cls("row");
    row.add(h("label").text_child(PT::words).child(h("input")
                                                       .attr("type", "number")
                                                       .attr("min", std::to_string(min_words))
                                                       .attr("max", std::to_string(max_words))
                                                       .attr("value", std::to_string(spec_.words))
                                                       .handle("input", life_.guard([this, redraw](Event& e) {
                                                           // When the typed text yields no number, the last
                                                           // word count stays and nothing is redrawn, so a
                                                           // half-edited field does not disturb the recipe.
                                                           if (auto n =
                                                                   parse_clamped(e.value(), min_words, max_words)) {
                                                               spec_.words = *n;
                                                               redraw();
                                                           }
                                                       }))));
    row.add(h("label")
                .text_child(PT::between)
                .child(h("input")
                           .attr("type", "text")
                           .attr("maxlength", "8")
                           .attr("size", "3")
                           .attr("value", spec_.separator)
                           .handle("input", life_.guard([this, redraw](Event& e) {
                               spec_.separator = e.value();
                               redraw();
                           }))));
    row.add(check_box(PT::capitals, spec_.capitalise, life_.guard([this, redraw](bool on) {
        spec_.capitalise = on;
        redraw();
    })));
    row.add(check_box(PT::digit, spec_.digit, life_.guard([this, redraw](bool on) {
        spec_.digit = on;
        redraw();
    })));
    return row;
}

VNode PassphraseGenerator::render(std::function<void(std::string)> on_phrase, std::function<void(std::string)> on_error)
{
    VNode make =
        h("div").cls("row").child(button(PT::make).handle("click", life_.guard([this, on_phrase, on_error](Event&) {
            // The recipe is turned into JSON inside the click handler, not while rendering, so
            // edits made since the last draw are included.
            call<std::string>(host_, "generate_passphrase", Json::object({{"spec", to_json(spec_)}}),
                              life_.guard([on_phrase, on_error](Outcome<std::string> r) {
                                  if (!r)
                                      return on_error(r.error());
                                  // The callback takes its string by value and so receives a copy.
                                  // The wipe below clears only this one; the receiver has to wipe
                                  // its own.
                                  on_phrase(*r);
                                  wipe(*r);
                              }));
        })));
    // Computed from spec_ on each render, which is why the recipe inputs must ask for a redraw
    // after a change.
    make.add(h("span").cls("muted").text_child(fill(PT::about_bits, {std::to_string(bits(spec_))})));
    return h("details")
        .cls("field disclosure passphrase-generator")
        .child(h("summary").text_child(PT::passphrase_generator))
        .child(options())
        .child(std::move(make));
}

}  // namespace tarnwick::ui
