/*
 * Turns an entry view into the editable form, and later turns that form plus the separately read
 * secrets into the edit record and its JSON. The form carries no password, one-time code or custom
 * value: to_edit pairs each custom row with the value at the same index in Secrets, so both must
 * keep one order. The names in opening_names are compared with the rows still present to work out
 * which fields to remove.
 */
#include "screens/editor/entry_form.hpp"

#include "logic/format.hpp"
#include "logic/wipe.hpp"
#include "screens/editor/local_time.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::ui {

namespace {

// Compared whole and case-sensitively: "Title" is reserved, "title" is not.
constexpr std::array<std::string_view, 7> reserved_names = {
    "Title", "UserName", "Password", "URL", "Notes", "otp", "KPXC_PASSKEY_USERNAME"};
// Matched at the start of a name, so "KP2A_URL_1" is reserved as well as "KP2A_URL".
constexpr std::array<std::string_view, 2> reserved_prefixes = {"KP2A_URL", "KPEX_PASSKEY"};

std::string trimmed(std::string_view s)
{
    return std::string(trim(s));
}

}  // namespace

bool is_reserved_field(std::string_view name)
{
    // emscripten's libc++ has no range algorithms yet.
    return std::find(reserved_names.begin(), reserved_names.end(), name) != reserved_names.end() ||
           std::any_of(reserved_prefixes.begin(), reserved_prefixes.end(),
                       [&](std::string_view p) { return name.starts_with(p); });
}

std::vector<std::string> custom_names(const EntryView& view)
{
    std::vector<std::string> names;
    for (const auto& f : view.fields)
        if (!is_reserved_field(f.name))
            names.push_back(f.name);
    return names;
}

// next_handle advances only when a custom row is added: starting from 1, two custom fields take 1
// and 2 and leave it at 3.
Form build_form(const EntryView& view, std::uint64_t& next_handle)
{
    Form form;
    form.title = view.title;
    form.icon = view.icon;
    form.other_urls = view.extra_urls;
    // Tags "a" and "b" become "a, b", which to_edit splits at the comma and trims back into two.
    for (std::size_t i = 0; i < view.tags.size(); ++i)
        form.tags += (i ? ", " : "") + view.tags[i];
    form.has_code = view.has_totp;
    form.expires = view.times.expires;
    form.expiry = view.times.expiry ? utc_to_local_input(*view.times.expiry) : std::string();
    for (const auto& f : view.fields) {
        // The title already came from the view, and the password and code must not enter the form;
        // a code shows only through has_code.
        if (f.name == "otp" || f.name == "Title" || f.name == "Password")
            continue;
        std::string value = f.value.value_or("");
        if (f.name == "UserName")
            form.username = value;
        else if (f.name == "URL")
            form.url = value;
        else if (f.name == "Notes")
            form.notes = value;
        else if (!is_reserved_field(f.name))
            form.custom.push_back(CustomField{f.name, f.is_protected, next_handle++});
    }
    return form;
}

Secrets::~Secrets()
{
    wipe(password);
    wipe(otp);
    for (auto& v : values)
        wipe(v);
}

// Declaring this destructor suppresses the implicit move operations, so returning or passing on an
// EntryEdit copies its strings, and each copy wipes its own.
EntryEdit::~EntryEdit()
{
    wipe(password);
    if (otp)
        wipe(*otp);
    for (auto& f : fields)
        wipe(f.value);
}

// An absent otp stays distinct from an empty one here, because to_edit gives the two different
// meanings.
Json to_json(const EntryEdit& edit)
{
    Json tags = Json::array(), urls = Json::array(), fields = Json::array(), removed = Json::array();
    for (const auto& t : edit.tags)
        tags.push(t);
    for (const auto& u : edit.extra_urls)
        urls.push(u);
    for (const auto& f : edit.fields)
        fields.push(Json::object({{"name", f.name}, {"value", f.value}, {"protected", f.is_protected}}));
    for (const auto& r : edit.remove_fields)
        removed.push(r);
    Json expiry =
        edit.expiry_at ? Json::object({{"kind", "at"}, {"at", *edit.expiry_at}}) : Json::object({{"kind", "never"}});
    return Json::object({
        {"title", edit.title},
        {"username", edit.username},
        {"password", edit.password},
        {"url", edit.url},
        {"notes", edit.notes},
        {"otp", edit.otp ? Json(*edit.otp) : Json()},
        {"tags", tags},
        {"extra_urls", urls},
        {"icon", edit.icon ? Json(*edit.icon) : Json()},
        {"expiry", expiry},
        {"fields", fields},
        {"remove_fields", removed},
    });
}

// Stops at the first problem, checking custom names before the expiry.
Outcome<EntryEdit> to_edit(const Form& form, const Secrets& secrets, const std::vector<std::string>& opening_names)
{
    EntryEdit edit;
    for (std::size_t i = 0; i < form.custom.size(); ++i) {
        std::string name = trimmed(form.custom[i].name);
        if (name.empty())
            return Failure{"a custom field needs a name"};
        if (is_reserved_field(name))
            return Failure{fill("{} is a standard field; use its own box", {name})};
        // Names are compared after trimming, so " pin" and "pin" count as duplicates.
        for (const auto& earlier : edit.fields)
            if (earlier.name == name)
                return Failure{fill("two custom fields are named {}", {name})};
        edit.fields.push_back(FieldEdit{name, i < secrets.values.size() ? secrets.values[i] : std::string(),
                                        form.custom[i].is_protected});
    }
    // Renaming a field from "a" to "b" therefore yields an edit of "b" and a removal of "a".
    for (const auto& old : opening_names)
        if (std::none_of(edit.fields.begin(), edit.fields.end(), [&](const FieldEdit& f) { return f.name == old; }))
            edit.remove_fields.push_back(old);
    // With expires off, any text left in form.expiry is ignored and the record says "never".
    if (form.expires) {
        edit.expiry_at = local_input_to_utc(form.expiry);
        if (!edit.expiry_at)
            return Failure{"choose an expiry time"};
    }
    std::string_view rest = form.tags;
    while (true) {
        auto comma = rest.find(',');
        std::string_view piece = trim(rest.substr(0, comma));
        if (!piece.empty())
            edit.tags.emplace_back(piece);
        // Must leave before the step below: npos + 1 wraps to 0, which would remove nothing and
        // loop forever. For "a, ,b" the loop yields "a" and "b".
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    for (const auto& u : form.other_urls)
        if (!trim(u).empty())
            edit.extra_urls.push_back(trimmed(u));
    // A typed code wins even when code_removed is set. Otherwise an empty string is sent if the
    // code was removed or never existed, and otp stays unset if an existing code was left alone.
    std::string code = trimmed(secrets.otp);
    if (!code.empty())
        edit.otp = std::move(code);
    else if (form.code_removed || !form.has_code)
        edit.otp = std::string();
    edit.title = form.title;
    edit.username = form.username;
    edit.url = form.url;
    edit.notes = form.notes;
    edit.password = secrets.password;
    edit.icon = form.icon;
    return edit;
}

}  // namespace tarnwick::ui
