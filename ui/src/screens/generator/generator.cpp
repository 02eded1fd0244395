/*
 * Draws the controls for one password recipe and runs the window that asks the back end for
 * passwords. The window hands its recipe to the controls, takes each change back as a whole recipe
 * and draws again; the recipe is sent only when a password is asked for. A password that arrives
 * goes to the front of the list and is then passed straight to the copy command. The list, the
 * last copied text and the last error are what the next drawing shows.
 */
#include "screens/generator/generator.hpp"

#include "logic/format.hpp"
#include "screens/form/form_parts.hpp"
#include "screens/generator/history.hpp"
#include "screens/generator/texts.hpp"

namespace tarnwick::ui {

namespace GT = generator_text;

namespace {

// Puts the request under the key "request", the form in which both the open and the close call
// here send it.
Json window_request(Json request)
{
    return Json::object({{"request", std::move(request)}});
}

} // namespace

// The handlers keep their own copies of the recipe and the callback, because they run long after
// this function has returned. A change is worked out from the recipe that was drawn, so the owner
// has to store it and draw again, or the next change would start from the old recipe and undo the
// first.
VNode generator_options(const GeneratorRecipe& recipe, std::function<void(GeneratorRecipe)> on_change)
{
    VNode box = h("div").cls("generator-options");
    box.add(h("label").text_child(GT::length).child(
        h("input")
            .attr("type", "number")
            .attr("min", "1")
            .attr("max", std::to_string(max_password_length))
            .attr("value", std::to_string(recipe.length))
            .handle("input", [recipe, on_change](Event& e) {
                // Input that gives no number reports nothing, so the recipe keeps its last length
                // while the user is still typing.
                if (auto length = parse_clamped(e.value(), 1, max_password_length)) {
                    GeneratorRecipe next = recipe;
                    next.length = *length;
                    on_change(next);
                }
            })));
    // The pointer to member lets one lambda serve all the flags. It uses the locals by reference
    // and is called only in this function; the handler inside it outlives the function and so
    // captures copies.
    auto toggle = [&](std::string_view label, bool GeneratorRecipe::*field) {
        box.add(check_box(label, recipe.*field, [recipe, on_change, field](bool on) {
            GeneratorRecipe next = recipe;
            next.*field = on;
            on_change(next);
        }));
    };
    toggle(GT::lower, &GeneratorRecipe::lower);
    toggle(GT::upper, &GeneratorRecipe::upper);
    toggle(GT::digits, &GeneratorRecipe::digits);
    toggle(GT::symbols, &GeneratorRecipe::symbols);
    toggle(GT::no_lookalikes, &GeneratorRecipe::exclude_ambiguous);
    return box;
}

VNode generator_button(Host& host)
{
    return button(GT::button).title(GT::button_title).handle("click", [&host](Event&) {
        call<Nothing>(host, "window_request",
                      window_request(Json::object({{"do", "open"}, {"name", "generator"}})), [](Outcome<Nothing>) {});
    });
}

// The null reporter means no menu hears of this dialog; Modal checks for it before each report.
GeneratorWindow::GeneratorWindow(Host& host) : host_(host), modal_(host, nullptr) {}

void GeneratorWindow::mount()
{
    // The subscription is held in a member, so it lasts as long as the window and not just for
    // this call.
    requests_listener_ = Subscription::listen_payload<Json>(
        host_, "generator-generate", std::function<void(Json)>(life_.guard([this](Json) {
            ++requests_;
            generate();
        })));
    generate();
}

void GeneratorWindow::generate()
{
    call<std::string>(host_, "generate_password", Json::object({{"spec", to_json(spec_)}}),
                      life_.guard([this](Outcome<std::string> r) {
                          if (!r) {
                              error_ = r.error();
                              return host_.request_render();
                          }
                          // The list gets a copy of the password, and only the next line moves the
                          // string away. In the other order a moved-from string would be
                          // remembered.
                          history_ = remember(std::move(history_), *r);
                          copy(std::move(*r));
                          host_.request_render();
                      }));
}

// The copied mark is set only when the command has answered without an error, so the badge never
// runs ahead of the copy. The answer's handler keeps its own text for that.
void GeneratorWindow::copy(std::string text)
{
    Json args = Json::object({{"text", text}});
    call<Nothing>(host_, "copy_text", args, life_.guard([this, text](Outcome<Nothing> r) mutable {
        if (!r) {
            error_ = r.error();
        } else {
            error_.reset();
            copied_ = std::move(text);
        }
        host_.request_render();
    }));
    // The argument object holds the password too, so its texts are wiped, but only after the call
    // has been made from them.
    args.wipe_texts();
}

void GeneratorWindow::close()
{
    call<Nothing>(host_, "window_request", window_request(Json::object({{"do", "close"}})), [](Outcome<Nothing>) {});
}

std::vector<VNode> GeneratorWindow::render()
{
    std::vector<VNode> body;
    body.push_back(h("div")
                       .cls("generator")
                       .child(generator_options(spec_, life_.guard([this](GeneratorRecipe s) {
                           spec_ = s;
                           host_.request_render();
                       })))
                       .child(button(GT::generate_copy).cls("primary").handle("click", life_.guard([this](Event&) {
                           generate();
                       }))));
    if (error_)
        body.push_back(h("p").role("alert").cls("error").text_child(*error_));
    VNode list = h("ul").cls("generated");
    for (const auto& password : history_) {
        VNode item = h("li").child(h("code").text_child(password));
        // The comparison is by text, so the badge stays with its password as newer ones push it
        // down the list.
        if (copied_ == password)
            item.add(h("span").cls("badge").text_child(GT::copied));
        // The handler holds its own copy of the password, since history_ shifts with each new one.
        item.add(button(GT::copy).handle("click", life_.guard([this, password](Event&) { copy(password); })));
        list.add(std::move(item));
    }
    body.push_back(std::move(list));
    body.push_back(h("div").cls("actions").child(button(GT::close).handle("click", life_.guard([this](Event&) { close(); }))));
    std::vector<VNode> page;
    // Escape and a click on the backdrop reach close() through the modal. With no save callback
    // and nothing marked dirty, it closes without a question.
    page.push_back(modal_.render(ModalProps{std::string(GT::window_title), life_.guard([this] { close(); }), nullptr, false, false},
                                 std::move(body)));
    return page;
}

} // namespace tarnwick::ui
