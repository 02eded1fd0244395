/*
 * Carries an entry through editing: build_form fills a Form from an EntryView, to_edit checks that
 * Form together with the Secrets kept apart from it and yields an EntryEdit or one error text, and
 * to_json turns the result into command arguments. Expiry times cross between UTC text and local
 * input text on the way, both read by read_stamp. is_reserved_field decides in both directions
 * which names count as custom. The remaining functions prepare group edits, indented group rows,
 * generator settings, clamped numbers and a password history.
 */
#include "logic/edit.hpp"

#include "logic/format.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace tarnwick::ui {

namespace {

constexpr std::array<std::string_view, 7> reserved_names = {"Title", "UserName", "Password", "URL",
                                                            "Notes", "otp",      "KPXC_PASSKEY_USERNAME"};
constexpr std::array<std::string_view, 2> reserved_prefixes = {"KP2A_URL", "KPEX_PASSKEY"};

// Reads exactly `width` digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t width, int& out)
{
    // The length is checked before any character is read, and pos moves only on success.
    if (pos + width > s.size())
        return false;
    out = 0;
    for (std::size_t i = 0; i < width; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    pos += width;
    return true;
}

bool expect(std::string_view s, std::size_t& pos, char c)
{
    if (pos >= s.size() || s[pos] != c)
        return false;
    ++pos;
    return true;
}

struct Stamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The ranges a calendar date and a clock time must keep; the digits are already known to be
// unsigned, so hours, minutes and seconds need only an upper bound.
bool days_fit(const Stamp& t)
{
    // February is listed with 29 days and corrected below for years that are not leap years: 2000
    // and 2024 keep the 29th, 1900 and 2023 do not. The month is tested before it indexes the
    // table.
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days[t.month - 1])
        return false;
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return !(t.month == 2 && t.day == 29 && !leap) && t.hour < 24 && t.minute < 60 && t.second < 60;
}

// "YYYY-MM-DDTHH:MM" with optional ":SS" and, when `fraction`, an optional fraction; the rest of
// the text is left at `pos`.
bool read_stamp(std::string_view s, std::size_t& pos, Stamp& t, bool fraction)
{
    // The && chain runs left to right and stops at the first mismatch, each step starting where
    // the last one left pos.
    if (!(digits(s, pos, 4, t.year) && expect(s, pos, '-') && digits(s, pos, 2, t.month) && expect(s, pos, '-') &&
          digits(s, pos, 2, t.day) && expect(s, pos, 'T') && digits(s, pos, 2, t.hour) && expect(s, pos, ':') &&
          digits(s, pos, 2, t.minute)))
        return false;
    // Without a seconds part, t.second keeps its initial 0.
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!digits(s, pos, 2, t.second))
            return false;
        if (fraction && pos < s.size() && s[pos] == '.') {
            ++pos;
            std::size_t start = pos;
            // The fraction's digits are skipped, not kept, but a dot with no digit after it is
            // refused.
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
                ++pos;
            if (pos == start)
                return false;
        }
    }
    return days_fit(t);
}

std::tm to_tm(const Stamp& t)
{
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // A negative value makes mktime work out for itself whether daylight saving time applies at
    // that local time.
    tm.tm_isdst = -1;
    return tm;
}

// The instant a UTC or offset time text names; none when it does not parse.
std::optional<std::time_t> parse_instant(std::string_view s)
{
    std::size_t pos = 0;
    Stamp t;
    if (!read_stamp(s, pos, t, true))
        return std::nullopt;
    long offset = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        int hh = 0, mm = 0;
        if (!digits(s, pos, 2, hh) || !expect(s, pos, ':') || !digits(s, pos, 2, mm) || hh > 23 || mm > 59)
            return std::nullopt;
        offset = sign * (hh * 3600L + mm * 60L);
    } else {
        return std::nullopt; // a text without a zone would be local time: the back end never sends one
    }
    // Trailing text after the zone makes the whole value invalid.
    if (pos != s.size())
        return std::nullopt;
    std::tm tm = to_tm(t);
    // timegm takes the fields as UTC, so the zone's offset is subtracted: 02:00 at +02:00 has an
    // offset of 7200 seconds and gives 00:00 UTC.
    return timegm(&tm) - offset;
}

std::string two(int n)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string four(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", n);
    return buf;
}

std::string trimmed(std::string_view s)
{
    return std::string(trim(s));
}

} // namespace

// A name is reserved if it equals a listed name, case included, or begins with a listed prefix:
// "KP2A_URL_1" is reserved, "title" is not.
bool is_reserved_field(std::string_view name)
{
    // emscripten's libc++ has no range algorithms yet.
    return std::find(reserved_names.begin(), reserved_names.end(), name) != reserved_names.end() ||
           std::any_of(reserved_prefixes.begin(), reserved_prefixes.end(),
                       [&](std::string_view p) { return name.starts_with(p); });
}

void wipe(std::string& text)
{
    // Overwritten before clearing, because clear only resets the length and would leave the
    // characters in the buffer.
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// Gives the minute-precision local text that local_input_to_utc can read back, or an empty text
// when the input does not parse. Seconds are dropped, so reading it back yields 00 for them.
std::string utc_to_local_input(std::string_view utc)
{
    auto instant = parse_instant(utc);
    if (!instant)
        return {};
    std::tm local{};
    if (!localtime_r(&*instant, &local))
        return {};
    return four(local.tm_year + 1900) + "-" + two(local.tm_mon + 1) + "-" + two(local.tm_mday) + "T" +
           two(local.tm_hour) + ":" + two(local.tm_min);
}

std::optional<std::string> local_input_to_utc(std::string_view local)
{
    std::size_t pos = 0;
    Stamp t;
    // Unlike parse_instant, this accepts no zone: the text must end after the time, so a trailing
    // "Z" is refused.
    if (!read_stamp(local, pos, t, true) || pos != local.size())
        return std::nullopt;
    std::tm tm = to_tm(t);
    // mktime reads the fields in the local zone; its -1 return is treated as failure.
    std::time_t instant = std::mktime(&tm);
    if (instant == static_cast<std::time_t>(-1))
        return std::nullopt;
    std::tm utc{};
    if (!gmtime_r(&instant, &utc))
        return std::nullopt;
    return four(utc.tm_year + 1900) + "-" + two(utc.tm_mon + 1) + "-" + two(utc.tm_mday) + "T" + two(utc.tm_hour) +
           ":" + two(utc.tm_min) + ":" + two(utc.tm_sec) + "Z";
}

// Reserved fields are left out, so when these names serve as to_edit's opening_names, a reserved
// field that the form never shows is not listed for removal.
std::vector<std::string> custom_names(const EntryView& view)
{
    std::vector<std::string> names;
    for (const auto& f : view.fields)
        if (!is_reserved_field(f.name))
            names.push_back(f.name);
    return names;
}

Form build_form(const EntryView& view, std::uint64_t& next_handle)
{
    Form form;
    form.title = view.title;
    form.icon = view.icon;
    form.other_urls = view.extra_urls;
    for (std::size_t i = 0; i < view.tags.size(); ++i)
        form.tags += (i ? ", " : "") + view.tags[i];
    form.has_code = view.has_totp;
    form.expires = view.times.expires;
    form.expiry = view.times.expiry ? utc_to_local_input(*view.times.expiry) : std::string();
    for (const auto& f : view.fields) {
        // The password and the one-time code do not enter the Form; to_edit takes them from
        // Secrets. The title was already taken from the view itself.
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

EntryEdit::~EntryEdit()
{
    wipe(password);
    // The code is optional, so it is wiped only when one was set.
    if (otp)
        wipe(*otp);
    for (auto& f : fields)
        wipe(f.value);
}

// The JSON holds its own copies of the password, code and field values, which the destructor of
// EntryEdit does not reach; call wipes the arguments it is given.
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
    Json expiry = edit.expiry_at ? Json::object({{"kind", "at"}, {"at", *edit.expiry_at}}) : Json::object({{"kind", "never"}});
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

// Stops at the first problem and returns its text; otherwise yields a complete edit.
// secrets.values must run in the same order as form.custom, since values are matched to fields by
// index.
Outcome<EntryEdit> to_edit(const Form& form, const Secrets& secrets, const std::vector<std::string>& opening_names)
{
    EntryEdit edit;
    for (std::size_t i = 0; i < form.custom.size(); ++i) {
        // Trimmed before the checks, so " PIN " and "PIN" count as the same name.
        std::string name = trimmed(form.custom[i].name);
        if (name.empty())
            return Failure{"a custom field needs a name"};
        if (is_reserved_field(name))
            return Failure{fill("{} is a standard field; use its own box", {name})};
        for (const auto& earlier : edit.fields)
            if (earlier.name == name)
                return Failure{fill("two custom fields are named {}", {name})};
        // A field with no matching entry in secrets.values gets an empty value.
        edit.fields.push_back(FieldEdit{name, i < secrets.values.size() ? secrets.values[i] : std::string(),
                                        form.custom[i].is_protected});
    }
    // Whatever existed at the opening and is no longer among the fields is to be removed. A rename
    // thus becomes two changes: "PIN" renamed to "Code" adds "Code" and removes "PIN".
    for (const auto& old : opening_names)
        if (std::none_of(edit.fields.begin(), edit.fields.end(), [&](const FieldEdit& f) { return f.name == old; }))
            edit.remove_fields.push_back(old);
    // The expiry text is read only when expiry is switched on; otherwise expiry_at stays unset and
    // to_json writes the kind "never".
    if (form.expires) {
        edit.expiry_at = local_input_to_utc(form.expiry);
        if (!edit.expiry_at)
            return Failure{"choose an expiry time"};
    }
    std::string_view rest = form.tags;
    while (true) {
        auto comma = rest.find(',');
        // With no comma left, comma is npos and substr takes the remainder, so the last tag is
        // handled before the loop ends. Blank pieces vanish: "a, ,b," gives "a" and "b".
        std::string_view piece = trim(rest.substr(0, comma));
        if (!piece.empty())
            edit.tags.emplace_back(piece);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    for (const auto& u : form.other_urls)
        if (!trim(u).empty())
            edit.extra_urls.push_back(trimmed(u));
    std::string code = trimmed(secrets.otp);
    // There are three outcomes: a typed code is sent, a removed or never present code becomes an
    // empty text, and an existing code left alone keeps otp unset, which to_json tells apart from
    // the empty text.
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

// Only the name is trimmed and required; the notes go through as typed.
Outcome<Json> group_edit(const GroupEditValues& values)
{
    std::string name = trimmed(values.name);
    if (name.empty())
        return Failure{"a group needs a name"};
    return Json::object({{"name", name}, {"notes", values.notes}, {"icon", values.icon ? Json(*values.icon) : Json()}});
}

namespace {

void flatten_into(const GroupNode& node, std::string_view exclude, std::size_t depth, bool excluded,
                  std::vector<PickRow>& rows)
{
    // The flag is passed down, so the excluded group and its whole subtree are marked as not
    // selectable, yet still get rows.
    excluded = excluded || node.id == exclude;
    std::string label;
    // Three non-breaking spaces per level, as HTML would collapse ordinary ones; a group at depth
    // 2 gets six.
    for (std::size_t i = 0; i < depth; ++i)
        label += "\u00a0\u00a0\u00a0";
    // The parent's row goes in before its children's, so the rows come out in tree order.
    rows.push_back(PickRow{node.id, label + node.name, !excluded});
    for (const auto& c : node.children)
        flatten_into(c, exclude, depth + 1, excluded, rows);
}

} // namespace

std::vector<PickRow> flatten(const GroupNode& root, std::string_view exclude)
{
    std::vector<PickRow> rows;
    flatten_into(root, exclude, 0, false, rows);
    return rows;
}

Json to_json(const GeneratorSpec& spec)
{
    return Json::object({{"length", spec.length},
                         {"lower", spec.lower},
                         {"upper", spec.upper},
                         {"digits", spec.digits},
                         {"symbols", spec.symbols},
                         {"exclude_ambiguous", spec.exclude_ambiguous}});
}

// Accepts digits only; an empty text, a sign or a space gives none rather than a bound.
std::optional<std::uint64_t> parse_clamped(std::string_view text, std::uint64_t low, std::uint64_t high)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Capping at high + 1 at each digit keeps a long text from overflowing while still marking
        // it as too large: with high 128, "9999" runs 9, 99, 129, 129 and is clamped to 128.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), high + 1);
    }
    return std::clamp(value, low, high);
}

std::vector<std::string> remember(std::vector<std::string> history, std::string password)
{
    history.insert(history.begin(), std::move(password));
    // The newest password is at the front, so cutting the end drops the oldest.
    if (history.size() > history_size)
        history.resize(history_size);
    return history;
}

} // namespace tarnwick::ui
