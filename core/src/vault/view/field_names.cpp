/*
 * Decides which entry fields have a meaning of their own and collects them in a single walk.
 * FieldScan::take sorts each field into its place by name, and finish then orders the extra URLs,
 * so extra_urls is filled only after finish. The scan stores pointers and views into the entry's
 * values: the entry must stay alive and unchanged while a scan is in use.
 */
#include "vault/view/field_names.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>

namespace tarnwick::vault {
namespace {

// These names count only as exact matches: "otp" is reserved, "otp2" is not.
constexpr std::array<std::string_view, 7> reserved_names = {
    kdbxmill::standard_field::title, kdbxmill::standard_field::username, kdbxmill::standard_field::password,
    kdbxmill::standard_field::url,   kdbxmill::standard_field::notes,    otp_field,
    passkey_username_field,
};
// Here the beginning is enough, so "KP2A_URLS" is reserved although it has no valid extra-URL
// number.
constexpr std::array<std::string_view, 2> reserved_prefixes = {extra_url_field_prefix, passkey_field_prefix};

// The number of an extra-URL field: 0 for the bare prefix; for "_" and then an optional "+" and
// one or more digits (leading zeros allowed) the value when it fits 32 bits; else none.
std::optional<std::uint32_t> extra_url_number(std::string_view name)
{
    // The caller must have checked the prefix: it is cut off by length alone, and substr throws on
    // a shorter name.
    std::string_view rest = name.substr(extra_url_field_prefix.size());
    if (rest.empty())
        return 0;
    if (rest.front() != '_')
        return std::nullopt;
    rest.remove_prefix(1);
    if (rest.starts_with('+'))
        rest.remove_prefix(1);
    if (rest.empty())
        return std::nullopt;
    // The limit is tested after each digit, so value is at most 4294967295 before the next
    // multiplication and the 64-bit sum cannot wrap. "KP2A_URL_4294967295" is accepted,
    // "KP2A_URL_4294967296" is not.
    std::uint64_t value = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

bool is_reserved_field(std::string_view name)
{
    return std::ranges::find(reserved_names, name) != reserved_names.end() ||
           std::ranges::any_of(reserved_prefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

bool is_passkey_field(std::string_view name)
{
    // The user name field needs its own test because it begins with "KPXC", not "KPEX".
    return name.starts_with(passkey_field_prefix) || name == passkey_username_field;
}

void FieldScan::take(std::string_view name, const kdbxmill::Value& value)
{
    namespace standard_field = kdbxmill::standard_field;
    // Names are tested in turn and the first match takes the field. The prefix tests come last,
    // and a name that matches nothing is ignored.
    if (name == standard_field::title)
        title = &value;
    else if (name == standard_field::username)
        username = &value;
    else if (name == standard_field::password)
        password = &value;
    else if (name == standard_field::url)
        url = &value;
    else if (name == standard_field::notes)
        notes = &value;
    else if (name == otp_field)
        has_otp = true;
    else if (name.starts_with(passkey_field_prefix))
        has_passkey = true;
    else if (name.starts_with(extra_url_field_prefix))
        if (const auto number = extra_url_number(name))
            found_.push_back({*number, name, value.text()});
}

void FieldScan::finish()
{
    // Numbers compare as numbers, so "KP2A_URL_2" comes before "KP2A_URL_10". "KP2A_URL_01" and
    // "KP2A_URL_1" are both number 1, and the name puts "KP2A_URL_01" first.
    std::ranges::stable_sort(found_, {}, [](const ExtraUrl& u) { return std::tie(u.number, u.name, u.text); });
    // Clearing first lets finish run again without listing URLs twice.
    extra_urls.clear();
    for (const ExtraUrl& u : found_)
        extra_urls.push_back(u.text);
}

void FieldScan::reset()
{
    // The pointers must go too, or fields the next entry lacks would still show the previous
    // entry's values.
    title = username = password = url = notes = nullptr;
    has_otp = has_passkey = false;
    extra_urls.clear();
    found_.clear();
}

FieldScan scan_fields(const kdbxmill::Entry& entry)
{
    FieldScan scan;
    for (const auto& [name, value] : entry.fields)
        scan.take(name, value);
    scan.finish();
    return scan;
}

std::vector<std::string_view> extra_url_views(const kdbxmill::Entry& entry)
{
    // The views refer to the entry's values, not to the temporary scan, so they remain valid after
    // it is destroyed.
    return scan_fields(entry).extra_urls;
}

std::vector<std::string> extra_urls(const kdbxmill::Entry& entry)
{
    const auto views = extra_url_views(entry);
    return {views.begin(), views.end()};
}

}  // namespace tarnwick::vault
