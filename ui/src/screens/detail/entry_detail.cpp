/*
 * Draws one vault entry as a node tree and sends the requests behind its buttons.
 * EntryDetail::render() compares the new props with the last ones, starts load() when the entry or
 * its generation changed, and builds the page from entry_ and ssh_key_, which the answers fill in
 * later. Since answers can arrive after the user has moved on, they are matched by a request
 * number or an entry id before they are used. Revealed keeps the secrets shown for one entry, Totp
 * runs the one-time code with its countdown, and History shows older versions in a dialog.
 */
#include "screens/detail/entry_detail.hpp"

#include "logic/wipe.hpp"
#include "logic/format.hpp"
#include "logic/icons.hpp"
#include "screens/detail/texts.hpp"

#include <algorithm>

namespace tarnwick::ui {

namespace DT = detail_text;

namespace {


// The arguments that "secret" and "copy_secret" share.
Json id_field(const std::string& id, const std::string& field)
{
    return Json::object({{"id", id}, {"field", field}});
}

VNode dt(std::string_view label)
{
    return h("dt").text_child(label);
}

} // namespace

// Clears even when the id stays the same, so a reload of the same entry hides its revealed values
// again.
void Revealed::reset(std::string entry_id)
{
    clear();
    id_ = std::move(entry_id);
}

void Revealed::insert(std::string_view entry_id, const std::string& field, std::string value)
{
    // The answer belongs to an entry that is no longer shown. The value is owned here, so it is
    // wiped before it is dropped.
    if (entry_id != id_) {
        wipe(value);
        return;
    }
    // emplace() leaves an existing key untouched, so the old value has to go first; remove() also
    // wipes it.
    remove(field);
    values_.emplace(field, std::move(value));
}

// The pointer leads into the map and is good only until that field is removed or the values are
// cleared, so it must not be kept in a click handler.
const std::string* Revealed::get(const std::string& field) const
{
    auto it = values_.find(field);
    return it == values_.end() ? nullptr : &it->second;
}

void Revealed::remove(const std::string& field)
{
    auto it = values_.find(field);
    if (it != values_.end()) {
        // Wiping comes before erase(), after which the string can no longer be reached.
        wipe(it->second);
        values_.erase(it);
    }
}

void Revealed::clear()
{
    for (auto& [k, v] : values_)
        wipe(v);
    values_.clear();
}

std::string field_label(std::string_view name, bool ssh_entry)
{
    if (name == "UserName")
        return std::string(DT::user_name);
    // In an SSH entry the password field holds the key's passphrase, so only its label changes;
    // requests still use the name "Password".
    if (name == "Password" && ssh_entry)
        return std::string(DT::passphrase);
    return std::string(name);
}

// Asked only for SSH entries. The passphrase row is of use only with an encrypted key, and a user
// name that is absent or empty is left out.
bool hidden_for_key(const FieldView& field, bool encrypted_key)
{
    if (field.name == "Password")
        return !encrypted_key;
    if (field.name == "UserName")
        return !field.value || field.value->empty();
    return false;
}

Totp::Totp(Host& host, std::string id, std::function<void(std::string)> on_notice)
    : host_(host), id_(std::move(id)), on_notice_(std::move(on_notice))
{
    // The timer runs for the object's whole life, shown or not; step() returns at once while the
    // code is hidden.
    timer_ = host_.set_interval(1000, life_.guard([this] { step(); }));
}

Totp::~Totp()
{
    host_.clear_timer(timer_);
}

void Totp::set_id(const std::string& id)
{
    // fields_list() calls this on each render, so an unchanged id must leave the code and its
    // countdown alone.
    if (id == id_)
        return;
    id_ = id;
    code_.reset();
    error_.reset();
    // shown_ is kept, so a code that was open stays open for the new entry and is asked for now.
    // If a request for the old id is still under way, step() returns and a later tick asks
    // instead.
    step();
}

void Totp::step()
{
    if (!shown_)
        return;
    // With 3 seconds left, the ticks show 2 and 1, and the next one fetches a new code instead of
    // showing 0. The old code stays in view until the answer comes.
    if (!code_ || code_->seconds_left <= 1) {
        // An answer may take longer than one tick; without this flag each tick would send another
        // request.
        if (fetching_)
            return;
        fetching_ = true;
        std::string id = id_;
        call<OtpView>(host_, "totp", id_args(id), life_.guard([this, id](Outcome<OtpView> r) {
            // Cleared before the id is compared: a late answer for the previous entry is dropped,
            // but it must still allow the next request, or no further code would be fetched.
            fetching_ = false;
            if (id != id_)
                return;
            if (r)
                code_ = *r;
            else
                error_ = r.error();
            host_.request_render();
        }));
        return;
    }
    --code_->seconds_left;
    host_.request_render();
}

VNode Totp::render()
{
    if (error_)
        return h("span").cls("error").text_child(*error_);
    // Copying sends only the entry's id and works while the code is hidden, so the code need not
    // be shown first.
    auto copy = button(DT::copy).handle("click", life_.guard([this](Event&) {
        call<Nothing>(host_, "copy_totp", id_args(id_), life_.guard([this](Outcome<Nothing> r) {
            if (r)
                on_notice_(std::string(DT::code_copied));
            else
                error_ = r.error();
            host_.request_render();
        }));
    }));
    VNode out = h("span").cls("totp");
    if (!shown_) {
        out.add(button(DT::show_code).handle("click", life_.guard([this](Event&) {
            shown_ = true;
            // Asks for the code right away instead of waiting up to a second for the next tick.
            step();
            host_.request_render();
        })));
        out.add(std::move(copy));
        return out;
    }
    // Shown but not yet answered: a waiting text without buttons.
    if (!code_)
        return std::move(out).child(h("span").cls("muted").text_child(DT::waiting));
    out.add(h("span").cls("value code").text_child(code_->code));
    // The last five seconds get the urgent style, so 5 is urgent and 6 is not.
    out.add(h("span")
                .cls(code_->seconds_left <= 5 ? "countdown urgent" : "countdown")
                .text_child(fill(DT::seconds, {std::to_string(code_->seconds_left)})));
    out.add(std::move(copy));
    out.add(button(DT::hide).handle("click", life_.guard([this](Event&) {
        shown_ = false;
        // The countdown stands still while hidden, so the seconds of a kept code would no longer
        // be true.
        code_.reset();
        host_.request_render();
    })));
    return out;
}

History::History(Host& host, MenuReporter* reporter, std::string id) : host_(host), modal_(host, reporter)
{
    call<std::vector<EntryView>>(host_, "entry_history", id_args(id),
                                 life_.guard([this](Outcome<std::vector<EntryView>> r) {
                                     // Keeps the outcome whole, errors included. versions_ thus
                                     // has three states that render() tells apart: empty before
                                     // the answer, an error, or a list, which may itself be empty.
                                     versions_ = std::move(r);
                                     host_.request_render();
                                 }));
}

VNode History::render(std::function<void()> on_close)
{
    std::vector<VNode> body;
    if (!versions_) {
        body.push_back(h("p").cls("muted").text_child(DT::loading));
    } else if (!*versions_) {
        body.push_back(h("p").role("alert").cls("error").text_child(versions_->error()));
    } else if ((*versions_)->empty()) {
        body.push_back(h("p").cls("muted").text_child(DT::no_versions));
    } else {
        bool first = true;
        for (const auto& v : **versions_) {
            // Only the first version in the list starts unfolded.
            VNode d = h("details").cls("version").flag("open", first);
            first = false;
            d.add(h("summary")
                      .child(h("span").text_child(v.times.last_modification.value_or("")))
                      .child(h("span").cls("title").text_child(v.title.empty() ? DT::untitled : v.title)));
            VNode dl = h("dl");
            for (const auto& f : v.fields) {
                dl.add(dt(f.name == "UserName" ? DT::user_name : f.name));
                // A field without a value is one that was withheld; this dialog has no button to
                // reveal it.
                dl.add(h("dd").text_child(f.value ? *f.value : std::string(DT::hidden)));
            }
            if (!v.tags.empty()) {
                std::string joined;
                // The separator goes before each tag but the first: "work" and "mail" become
                // "work, mail".
                for (const auto& t : v.tags)
                    joined += (joined.empty() ? "" : ", ") + t;
                dl.add(dt(DT::tags));
                dl.add(h("dd").text_child(joined));
            }
            d.add(std::move(dl));
            body.push_back(std::move(d));
        }
    }
    return modal_.render(ModalProps{std::string(DT::history), std::move(on_close), nullptr, false, false}, std::move(body));
}

EntryDetail::EntryDetail(Host& host, MenuReporter* reporter) : host_(host), reporter_(reporter), notice_(host) {}

EntryDetail::~EntryDetail() = default;

void EntryDetail::say(std::string text)
{
    notice_.say(std::move(text));
}

// The error stays on the page until a load() succeeds. It returns nothing, so a callback can leave
// with "return fail(...)".
void EntryDetail::fail(std::string text)
{
    error_ = std::move(text);
    host_.request_render();
}

void EntryDetail::load()
{
    // Secrets are cleared before the request goes out, and a "secret" answer for another entry is
    // refused from here on.
    revealed_.reset(props_.id);
    // Each load takes the next number. If load 1 is answered after load 2 has started, 1 no longer
    // equals load_request_ and the answer is dropped. An id alone would not tell two loads of the
    // same entry apart.
    std::uint64_t n = ++load_request_;
    std::string id = props_.id;
    call<EntryView>(host_, "entry", id_args(id), life_.guard([this, n, id](Outcome<EntryView> r) {
        if (n != load_request_)
            return;
        if (!r)
            return fail(r.error());
        error_.reset();
        // Only an entry with the settings attachment is worth a second request for its public key.
        // This has to be read before the entry is moved out of r below.
        bool holds_settings = std::any_of(r->attachments.begin(), r->attachments.end(),
                                          [](const AttachmentView& a) { return a.name == DT::ssh_settings; });
        if (holds_settings) {
            call<std::optional<SshKeyRow>>(host_, "ssh_public", id_args(id),
                                           life_.guard([this, n](Outcome<std::optional<SshKeyRow>> k) {
                                               // Another load may have started since the first
                                               // answer, so the number is checked again.
                                               if (n != load_request_)
                                                   return;
                                               // A failure here is not reported; the page then has
                                               // no key section, and the settings file is listed
                                               // like any other attachment.
                                               ssh_key_ = k ? *k : std::nullopt;
                                               host_.request_render();
                                           }));
        } else {
            // Otherwise the key of the previously shown entry would stay on the page.
            ssh_key_.reset();
        }
        entry_ = std::move(*r);
        host_.request_render();
    }));
}

VNode EntryDetail::field_row(const FieldView& f, bool ssh_entry)
{
    // A revealed value wins over the one that came with the entry; with neither, the row shows the
    // hidden placeholder.
    const std::string* revealed = revealed_.get(f.name);
    std::optional<std::string> value = revealed ? std::optional<std::string>(*revealed) : f.value;
    VNode v = h("span").cls("value");
    if (!value) {
        v.add(text(DT::hidden_value));
    } else if (f.name == "URL" && !value->empty()) {
        // Copied for the handler, which runs after this function's locals are gone.
        std::string url = *value;
        v.add(button(url).cls("link").handle("click", life_.guard([this, url](Event&) {
            call<Nothing>(host_, "plugin:opener|open_url", Json::object({{"url", url}}),
                          life_.guard([this](Outcome<Nothing> r) {
                              if (!r)
                                  fail(r.error());
                          }));
        })));
    } else if (value->empty()) {
        v.add(h("span").cls("muted").text_child(DT::empty));
    } else {
        v.add(text(*value));
    }
    std::string classes;
    if (f.is_protected)
        classes = "protected";
    // Both can apply, which gives "protected notes".
    if (f.name == "Notes")
        classes += classes.empty() ? "notes" : " notes";
    VNode dd = h("dd").cls(classes).child(std::move(v));
    std::string id = props_.id, name = f.name;
    if (f.is_protected) {
        dd.add(button(revealed ? DT::hide : DT::show).handle("click", life_.guard([this, id, name](Event&) {
            // Looked up again at the click, since the pointer taken while drawing may have become
            // invalid by then.
            if (revealed_.get(name)) {
                revealed_.remove(name);
                return host_.request_render();
            }
            call<std::string>(host_, "secret", id_field(id, name), life_.guard([this, id, name](Outcome<std::string> r) {
                if (!r)
                    return fail(r.error());
                // The id from the time of the click goes along, so insert() can refuse the value
                // if another entry is shown by now.
                revealed_.insert(id, name, std::move(*r));
                host_.request_render();
            }));
        })));
    }
    // A protected field can be copied without being revealed, as only its id and name are sent. A
    // plain field gets the button only if there is something to copy.
    if (f.is_protected || (value && !value->empty())) {
        dd.add(button(DT::copy).handle("click", life_.guard([this, id, name](Event&) {
            call<Nothing>(host_, "copy_secret", id_field(id, name), life_.guard([this, name](Outcome<Nothing> r) {
                if (!r)
                    return fail(r.error());
                say(fill(DT::copied, {name}));
            }));
        })));
    }
    // A wrapper for returning the label and the value together; fields_list() takes the two out
    // and puts them straight into the list.
    VNode pair = h("#fragment");
    pair.add(h("dt").text_child(field_label(f.name, ssh_entry)));
    pair.add(std::move(dd));
    return pair;
}

VNode EntryDetail::attachment_row(const AttachmentView& a)
{
    std::string id = props_.id, name = a.name;
    VNode li = h("li").keyed(a.name);
    // renaming_ holds the present name and the text typed so far. There is one such pair, so
    // starting another rename replaces it.
    if (renaming_ && renaming_->first == a.name) {
        li.add(h("input")
                   .attr("type", "text")
                   .cls("name")
                   .attr("value", renaming_->second)
                   .flag("autofocus", true)
                   .handle("input", life_.guard([this](Event& e) {
                       if (renaming_)
                           renaming_->second = e.value();
                   }))
                   .handle("keydown", life_.guard([this, id, name](Event& e) {
                       if (e.key() == "Escape") {
                           // Escape ends only the rename; handlers further out do not get to see
                           // the key.
                           e.stop_propagation();
                           renaming_.reset();
                           return host_.request_render();
                       }
                       if (e.key() != "Enter" || !renaming_)
                           return;
                       e.prevent_default();
                       // The input stays open until the answer, so a refused name can be corrected
                       // without typing it again.
                       call<Nothing>(host_, "rename_attachment",
                                     Json::object({{"id", id}, {"name", name}, {"new_name", renaming_->second}}),
                                     life_.guard([this](Outcome<Nothing> r) {
                                         if (!r)
                                             return fail(r.error());
                                         renaming_.reset();
                                         // Nothing is changed in entry_ here. The new list appears
                                         // once the owner, told of the change, passes a new
                                         // generation and render() loads again.
                                         if (props_.on_changed)
                                             props_.on_changed();
                                     }));
                   })));
    } else {
        li.add(h("span").cls("name").text_child(a.name));
    }
    li.add(h("span").cls("muted").text_child(format_size(a.size)));
    li.add(button(DT::rename).handle("click", life_.guard([this, name](Event&) {
        renaming_ = std::make_pair(name, name);
        host_.request_render();
    })));
    li.add(button(DT::save).handle("click", life_.guard([this, id, name](Event&) {
        call<std::optional<std::string>>(host_, "save_attachment", Json::object({{"id", id}, {"name", name}}),
                                         life_.guard([this](Outcome<std::optional<std::string>> r) {
                                             if (!r)
                                                 return fail(r.error());
                                             // Success can come without a path, and then there is
                                             // nothing to announce.
                                             if (*r)
                                                 say(fill(DT::saved_to, {**r}));
                                         }));
    })));
    li.add(button(DT::remove).title(DT::remove_title).cls("danger-text").handle("click", life_.guard([this, id, name](Event&) {
        call<Nothing>(host_, "remove_attachment", Json::object({{"id", id}, {"name", name}}),
                      life_.guard([this](Outcome<Nothing> r) {
                          if (!r)
                              return fail(r.error());
                          if (props_.on_changed)
                              props_.on_changed();
                      }));
    })));
    return li;
}

VNode EntryDetail::head()
{
    const EntryView& e = *entry_;
    VNode head = h("div").cls("detail-head");
    // The handlers in this row hold their own copies of the callbacks and do not use this when
    // they run; a callback that was not set is skipped.
    head.add(button(DT::back).cls("narrow-only").handle("click", [f = props_.on_back](Event&) {
        if (f)
            f();
    }));
    head.add(h("h2").child(icon_node(e.icon)).text_child(e.title.empty() ? DT::untitled : e.title));
    head.add(h("span").cls("spacer"));
    auto act = [this](EntryAction a) {
        return [f = props_.on_action, a](Event&) {
            if (f)
                f(a);
        };
    };
    // The editor receives a copy of the entry as it was drawn, independent of later loads.
    head.add(button(DT::edit).handle("click", [f = props_.on_edit, view = e](Event&) {
        if (f)
            f(view);
    }));
    head.add(button(DT::move).handle("click", act(EntryAction::Move)));
    head.add(button(DT::del).cls("danger-text").handle("click", act(EntryAction::Delete)));
    return head;
}

void EntryDetail::add_other_urls(VNode& fields)
{
    // One label followed by a value for each address, placed directly below the URL row.
    fields.add(dt(DT::other_urls));
    for (const auto& url : entry_->extra_urls) {
        fields.add(h("dd").child(
            h("span").cls("value").child(button(url).cls("link").handle("click", life_.guard([this, url](Event&) {
                call<Nothing>(host_, "plugin:opener|open_url", Json::object({{"url", url}}),
                              life_.guard([this](Outcome<Nothing> r) {
                                  if (!r)
                                      fail(r.error());
                              }));
            })))));
    }
}

VNode EntryDetail::fields_list(bool ssh_entry, bool encrypted_key)
{
    const EntryView& e = *entry_;
    VNode fields = h("dl").cls("fields");
    for (const auto& f : e.fields) {
        // The title is already in the heading, and one-time codes have their own row at the end.
        if (f.name == "Title" || f.name == "otp")
            continue;
        if (ssh_entry && hidden_for_key(f, encrypted_key))
            continue;
        VNode pair = field_row(f, ssh_entry);
        // Moves the label and value out of their wrapper, so that they become direct children of
        // the list.
        for (auto& c : pair.children)
            fields.add(std::move(c));
        if (f.name == "URL" && !e.extra_urls.empty())
            add_other_urls(fields);
    }
    if (e.has_totp) {
        // Created at the first need and kept between renders; a new object each time would lose
        // the code and its countdown.
        if (!totp_)
            totp_ = std::make_unique<Totp>(host_, props_.id, life_.guard([this](std::string n) { say(std::move(n)); }));
        // The object may still belong to the entry shown before.
        totp_->set_id(props_.id);
        fields.add(dt(DT::one_time_code));
        fields.add(h("dd").child(totp_->render()));
    } else {
        // Destroying it also stops its timer.
        totp_.reset();
    }
    return fields;
}

// Needs ssh_key_ to be set, which body() checks. Without a public line, only the heading and the
// problem, if there is one, are added.
void EntryDetail::add_ssh_key(VNode& article)
{
    article.add(h("h3").text_child(DT::ssh_key));
    if (ssh_key_->problem)
        article.add(h("p").cls("error").text_child(*ssh_key_->problem));
    if (!ssh_key_->line)
        return;
    std::string line = *ssh_key_->line;
    VNode copy = button(DT::copy).title(DT::copy_public_title).handle("click", life_.guard([this, line](Event&) {
        call<Nothing>(host_, "copy_text", Json::object({{"text", line}}), life_.guard([this](Outcome<Nothing> r) {
            if (!r)
                return fail(r.error());
            say(std::string(DT::public_copied));
        }));
    }));
    VNode dl = h("dl").cls("fields ssh-public");
    dl.add(dt(DT::public_key));
    dl.add(h("dd").child(h("span").cls("value").text_child(line)).child(std::move(copy)));
    if (ssh_key_->fingerprint) {
        dl.add(dt(DT::fingerprint));
        dl.add(h("dd").child(h("span").cls("value").text_child(*ssh_key_->fingerprint)));
    }
    article.add(std::move(dl));
}

void EntryDetail::add_attachments(VNode& article)
{
    std::string id = props_.id;
    VNode attach = button(DT::attach).cls("link").handle("click", life_.guard([this, id](Event&) {
        call<std::optional<std::string>>(host_, "attach_file", id_args(id),
                                         life_.guard([this](Outcome<std::optional<std::string>> r) {
                                             if (!r)
                                                 return fail(r.error());
                                             if (*r) {
                                                 say(fill(DT::attached, {**r}));
                                                 if (props_.on_changed)
                                                     props_.on_changed();
                                             }
                                         }));
    }));
    article.add(h("h3").text_child(DT::attachments).child(std::move(attach)));
    // The heading with its attach button stays even when there are no files, as it is the way to
    // add the first one.
    if (entry_->attachments.empty())
        return;
    VNode ul = h("ul").cls("attachments");
    for (const auto& a : entry_->attachments)
        if (!(ssh_key_ && a.name == DT::ssh_settings))
            ul.add(attachment_row(a));
    article.add(std::move(ul));
}

VNode EntryDetail::times_list()
{
    const EntryView& e = *entry_;
    VNode times = h("dl").cls("times muted");
    if (e.times.creation) {
        times.add(dt(DT::created));
        times.add(h("dd").text_child(*e.times.creation));
    }
    if (e.times.last_modification) {
        times.add(dt(DT::modified));
        times.add(h("dd").text_child(*e.times.last_modification));
    }
    // The flag decides whether the row appears; the date is a separate value and may be absent,
    // which leaves the cell blank.
    if (e.times.expires) {
        times.add(dt(DT::expires));
        times.add(h("dd").text_child(e.times.expiry.value_or("")));
    }
    if (e.history_count > 0) {
        std::string id = props_.id;
        times.add(dt(DT::history));
        times.add(h("dd").child(button(fill(DT::versions, {std::to_string(e.history_count), plural(e.history_count)}))
                                    .cls("link")
                                    .handle("click", life_.guard([this, id](Event&) {
                                        // A new object for each opening, so the versions are
                                        // fetched afresh.
                                        history_ = std::make_unique<History>(host_, reporter_, id);
                                        host_.request_render();
                                    }))));
    }
    return times;
}

VNode EntryDetail::body()
{
    const EntryView& e = *entry_;
    // The tag governs labels and hidden rows, while the key section depends on ssh_key_. Until
    // that answer arrives encrypted_key is false, so the passphrase row of an SSH entry appears
    // only afterwards.
    const bool ssh_entry = std::find(e.tags.begin(), e.tags.end(), DT::ssh_tag) != e.tags.end();
    const bool encrypted_key = ssh_key_ && ssh_key_->passphrase;
    VNode article = h("article").cls("entry-detail");
    article.add(head());
    if (error_)
        article.add(h("p").role("alert").cls("error").text_child(*error_));
    if (notice_.text())
        article.add(h("p").role("status").cls("notice").text_child(*notice_.text()));
    article.add(fields_list(ssh_entry, encrypted_key));
    if (!e.tags.empty()) {
        VNode tags = h("p").cls("tags");
        for (const auto& t : e.tags)
            tags.add(h("span").cls("tag").text_child(t));
        article.add(std::move(tags));
    }
    if (ssh_key_)
        add_ssh_key(article);
    add_attachments(article);
    article.add(times_list());
    if (history_)
        article.add(history_->render(life_.guard([this] {
            history_.reset();
            host_.request_render();
        })));
    return article;
}

VNode EntryDetail::render(const DetailProps& props)
{
    // The first render must load even if its props equal the default ones. A new generation with
    // the same id means the entry's data has changed.
    bool reload = !loaded_once_ || props.id != props_.id || props.generation != props_.generation;
    // Both comparisons need the old props_, so they come before the assignment; load() reads the
    // new id, so it comes after.
    if (props.id != props_.id)
        renaming_.reset();
    props_ = props;
    if (reload) {
        loaded_once_ = true;
        load();
    }
    // entry_ is not cleared by a reload, so the loading text and the bare error appear only before
    // the first entry has arrived.
    if (!entry_) {
        if (error_)
            return h("p").role("alert").cls("error").text_child(*error_);
        return h("p").cls("muted").text_child(DT::loading);
    }
    return body();
}

} // namespace tarnwick::ui
