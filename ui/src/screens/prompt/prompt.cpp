/*
 * Asks the user to allow or refuse a request and sends the answer to the host, in two separate
 * dialogs. PromptWindow fetches its question in mount(), counts down, and takes no keys and keeps
 * its buttons disabled until it is armed; keys, clicks and the end of the countdown all go through
 * answer(), which sends once. PairingDialog instead waits for host events, and its prompt ends in
 * respond() or, without an answer, in withdraw(). In both, handlers change fields and request a
 * render, and render() builds the page from those fields.
 */
#include "screens/prompt/prompt.hpp"

#include "logic/format.hpp"
#include "screens/prompt/texts.hpp"

namespace tarnwick::ui {

namespace PRT = prompt_text;

PromptWindow::~PromptWindow()
{
    // The interval repeats until it is cleared, so a window that goes away before zero has to stop
    // it here.
    if (countdown_)
        host_.clear_timer(*countdown_);
}

void PromptWindow::mount()
{
    call<std::optional<PromptQuestion>>(host_, "prompt_question", Json::object(),
                                        life_.guard([this](Outcome<std::optional<PromptQuestion>> r) {
                                            // On a failed call or when there is no question, the
                                            // window stays empty, with no countdown and nothing to
                                            // answer.
                                            if (!r || !*r)
                                                return;
                                            question_ = **r;
                                            if (!question_->is_ssh()) {
                                                auto all = options(question_->passkey);
                                                // Preselects the first option, so Allow works
                                                // without a move through the list. With no options
                                                // the choice stays empty.
                                                if (!all.empty())
                                                    choice_ = all.front();
                                            }
                                            // Shows the full time at once; the first tick comes a
                                            // second later.
                                            seconds_ = seconds_left(static_cast<std::int64_t>(question_->timeout_ms()));
                                            countdown_ = host_.set_interval(1000, life_.guard([this] { tick(); }));
                                            host_.request_render();
                                            // Waits a frame so that the render requested above can
                                            // happen before the focus moves.
                                            host_.next_frame(life_.guard([this] { host_.focus(main_id); }));
                                            call<Nothing>(host_, "prompt_ready", Json::object(), life_.guard([this](Outcome<Nothing> ok) {
                                                if (!ok)
                                                    return; // never armed; the countdown still denies at 0
                                                ready_ = true;
                                                // Arming starts from the host's reply, not from the
                                                // first render. For this further second key presses
                                                // are dropped and both buttons are disabled, so a
                                                // key or click meant for another window does not
                                                // answer.
                                                host_.set_timeout(arm_delay_ms, life_.guard([this] {
                                                    armed_ = true;
                                                    host_.request_render();
                                                }));
                                            }));
                                        }));
}

void PromptWindow::tick()
{
    // Counts ticks, not clock time. With a timeout of 2500 ms the window shows 3, then 2 (1500
    // left), 1 (500 left) and 0 (-500 left), so it denies on the third tick.
    elapsed_ms_ += 1000;
    auto total = static_cast<std::int64_t>(question_->timeout_ms());
    // The subtraction is signed because the last tick may overshoot; unsigned it would wrap to a
    // huge time left.
    seconds_ = seconds_left(total - static_cast<std::int64_t>(elapsed_ms_));
    host_.request_render();
    if (seconds_ == 0) {
        if (countdown_)
            host_.clear_timer(*countdown_);
        // Emptied so that the destructor does not clear the same timer again.
        countdown_.reset();
        answer(false);
    }
}

// Tells a passkey question with something to choose from one without, and from an SSH question.
// Allow is held back only when there are options and none is chosen.
bool PromptWindow::has_options() const
{
    return question_ && !question_->is_ssh() && !options(question_->passkey).empty();
}

void PromptWindow::answer(bool allow)
{
    if (answered_ || !question_)
        return;
    // Set before the call goes out, so a second press or the countdown reaching zero cannot send
    // another answer.
    answered_ = true;
    if (question_->is_ssh()) {
        // The reply handler captures nothing, so it needs no guard and may run after the window is
        // gone.
        call<Nothing>(host_, "ssh_answer", Json::object({{"allow", allow}}), [](Outcome<Nothing>) {});
        return;
    }
    Json args = Json::object();
    // A passkey answer has no allow flag: a refusal is an answer without "choice".
    if (allow && choice_)
        args.set("choice", to_json(*choice_));
    call<Nothing>(host_, "browser_passkey_answer", args, [](Outcome<Nothing>) {});
}

void PromptWindow::key(Event& event)
{
    std::string key = event.key();
    auto press = press_for(key, event.modifier(), event.repeat(), armed_);
    if (!press) {
        // Swallowed even when they mean nothing here, so that they cannot press a focused button
        // or move the focus. Other unmapped keys keep their default action.
        if (key == "Enter" || key == " " || key == "Tab")
            event.prevent_default();
        return;
    }
    event.prevent_default();
    switch (*press) {
    case Press::Deny: answer(false); break;
    case Press::Allow:
        if (!(has_options() && !choice_))
            answer(true);
        break;
    case Press::Up:
    case Press::Down:
        // An SSH question has no list to move through.
        if (question_ && !question_->is_ssh()) {
            choice_ = moved(options(question_->passkey), choice_, *press == Press::Up ? -1 : 1);
            host_.request_render();
        }
        break;
    }
}

std::vector<VNode> PromptWindow::render()
{
    std::vector<VNode> page;
    // The placeholder has the same id as the real page, so the element exists before the question
    // does.
    if (!question_) {
        page.push_back(h("main").id(main_id).attr("tabindex", "-1").cls("prompt-window"));
        return page;
    }
    const bool ssh = question_->is_ssh();
    std::string title = ssh ? std::string(PRT::ssh_title) : passkey_title(question_->passkey);
    // A tabindex of -1 lets the script focus the element while keeping it out of the Tab order.
    VNode main = h("main").id(main_id).attr("tabindex", "-1").role("alertdialog").attr("aria-label", title).cls("prompt-window");
    main.add(h("h1").text_child(title));
    if (ssh) {
        const SshQuestion& q = question_->ssh;
        main.add(h("p")
                     .child(h("strong").text_child(who(q.peer)))
                     .text_child(PRT::wants_to_sign)
                     .child(h("strong").text_child(q.title))
                     .text_child(fill(PRT::key_from, {q.comment, q.source})));
        if (q.route)
            main.add(h("p").text_child(route_line(*q.route)));
        std::string program = q.peer.program ? *q.peer.program : std::string(PRT::unidentified);
        if (q.peer.pid)
            program += fill(PRT::pid, {std::to_string(*q.peer.pid)});
        main.add(h("p").cls("muted").text_child(program));
        main.add(h("p").cls("muted").text_child(lasts(q.peer)));
    } else {
        const PasskeyPrompt& q = question_->passkey;
        main.add(h("p").text_child(fill(PRT::asks_for, {q.origin, q.relying_party})));
        if (q.username)
            main.add(h("p").text_child(fill(PRT::user_name, {*q.username})));
        VNode list = h("ul").role("listbox").attr("aria-label", PRT::passkey).cls("choices");
        for (const auto& option : options(q)) {
            // An empty choice_ equals no option, so no row is marked; it differs from a choice
            // with an empty entry, which is the "New entry" row.
            const bool selected = choice_ == option;
            list.add(h("li")
                         .role("option")
                         .attr("aria-selected", selected ? "true" : "false")
                         .cls(selected ? "choice selected" : "choice")
                         .text_child(row_label(q, option))
                         .handle("click", life_.guard([this, option](Event&) {
                             // `option` is captured by value because the vector it comes from is
                             // gone after the loop.
                             choice_ = option;
                             host_.request_render();
                         })));
        }
        main.add(std::move(list));
    }
    main.add(h("p").cls("muted").text_child(fill(PRT::waits, {ssh ? PRT::the_request : PRT::the_site, std::to_string(seconds_)})));
    const bool may_allow = armed_ && !(has_options() && !choice_);
    main.add(h("div")
                 .cls("actions")
                 .child(h("span").cls("spacer"))
                 .child(button(PRT::deny).attr("tabindex", "-1").flag("disabled", !armed_).handle("click", life_.guard([this](Event&) {
                     answer(false);
                 })))
                 .child(button(PRT::allow).attr("tabindex", "-1").cls("primary").flag("disabled", !may_allow).handle(
                     "click", life_.guard([this](Event&) {
                         // Checks again at the click, since the disabled flag only reflects the
                         // last render.
                         if (armed_)
                             answer(true);
                     }))));
    page.push_back(std::move(main));
    return page;
}

// --- the pairing dialog ---

void PairingDialog::mount()
{
    name_ = std::string(PRT::default_name);
    on_payload<PairingPrompt>(host_, "browser-pairing", std::function<void(PairingPrompt)>(life_.guard([this](PairingPrompt p) {
        // Has to be read before `p` is moved below. Without a taken name, name_ keeps what it
        // held.
        if (p.taken)
            name_ = *p.taken;
        pairing_ = std::move(p);
        // A second request while the dialog is open replaces the question but keeps the modal.
        if (!modal_)
            modal_ = std::make_unique<Modal>(host_, reporter_);
        host_.request_render();
    })));
    on_event(host_, "browser-pairing-withdrawn", life_.guard([this] { withdraw(); }));
    on_event(host_, "vault-locked", life_.guard([this] { withdraw(); }));
}

// Closes the dialog without telling the host anything; used when the host itself takes the request
// back or the vault locks.
void PairingDialog::withdraw()
{
    pairing_.reset();
    modal_.reset();
    host_.request_render();
}

void PairingDialog::respond(bool allow)
{
    if (!pairing_)
        return;
    // Copied first because withdraw() empties pairing_. Closing before the call also makes a
    // second click find nothing to answer.
    const std::uint64_t id = pairing_->id;
    withdraw();
    std::string name(trim(name_));
    Json args = Json::object({{"id", id}});
    // The name carries the decision: "  Work  " is sent as "Work" when allowed, while a refusal or
    // a blank name sends null.
    args.set("name", allow && !name.empty() ? Json(name) : Json());
    call<Nothing>(host_, "browser_pairing_answer", args, [](Outcome<Nothing>) {});
}

VNode PairingDialog::render()
{
    if (!pairing_ || !modal_)
        return nothing();
    VNode form = h("form").handle("submit", life_.guard([this](Event& e) {
        // Stops the browser from submitting the form and loading a page.
        e.prevent_default();
        respond(true);
    }));
    form.add(h("p").text_child(fill(PRT::pairing_text, {pairing_->database})));
    if (pairing_->taken)
        form.add(h("p").role("alert").cls("error").text_child(fill(PRT::name_taken, {*pairing_->taken})));
    form.add(h("div")
                 .cls("field")
                 .child(h("label").attr("for", name_id).text_child(PRT::connection_name))
                 .child(h("input").id(name_id).attr("type", "text").attr("value", name_).handle("input", life_.guard([this](Event& e) {
                     name_ = e.value();
                     // Renders on each input so that the Allow button's disabled state follows the
                     // text.
                     host_.request_render();
                 }))));
    form.add(h("div")
                 .cls("actions")
                 .child(h("span").cls("spacer"))
                 .child(button(PRT::refuse).handle("click", life_.guard([this](Event&) { respond(false); })))
                 .child(h("button").attr("type", "submit").cls("primary").flag("disabled", trim(name_).empty()).text_child(PRT::allow_pairing)));
    std::vector<VNode> body;
    body.push_back(std::move(form));
    // The callback given to the modal refuses, so the host gets an answer through that path too.
    return modal_->render(ModalProps{std::string(PRT::pairing_title), life_.guard([this] { respond(false); }), nullptr, false, true},
                          std::move(body));
}

} // namespace tarnwick::ui
