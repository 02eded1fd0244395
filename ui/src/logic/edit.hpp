#pragma once
// The editors' pure side: the entry form and its edit record, the group edit, the move picker's
// rows, the generator's spec and history, and the conversions between the back end's UTC times
// and the page's local date-time input.
#include "logic/json.hpp"
#include "logic/outcome.hpp"
#include "logic/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

// Names shown in their own places, never as custom fields: the five standard fields, the
// one-time code, and the extra-URL and passkey names.
bool is_reserved_field(std::string_view name);

// Zeros a text's bytes before it is emptied; secrets read from inputs go through it.
void wipe(std::string& text);

// "YYYY-MM-DDTHH:MM" in local time for a UTC time text; empty when the text does not parse.
std::string utc_to_local_input(std::string_view utc);
// A local "YYYY-MM-DDTHH:MM" (seconds optional) as "YYYY-MM-DDTHH:MM:SSZ"; none when it does not parse.
std::optional<std::string> local_input_to_utc(std::string_view local);

struct CustomField {
    std::string name;
    bool is_protected = false;
    // Names the row's value input, whose text is never held here.
    std::uint64_t handle = 0;
    bool operator==(const CustomField&) const = default;
};

struct Form {
    std::optional<std::int64_t> icon;
    std::string title, username, url;
    std::vector<std::string> other_urls;
    std::string notes, tags, expiry;
    std::vector<CustomField> custom;
    bool has_code = false, code_removed = false, expires = false;
    bool operator==(const Form&) const = default;
};

// The form of an entry as the back end showed it; custom rows get handles from `next_handle` on.
Form build_form(const EntryView& view, std::uint64_t& next_handle);
// The custom field names of a view, in its order.
std::vector<std::string> custom_names(const EntryView& view);

// What Save reads from the inputs whose values are never kept in the state.
struct Secrets {
    std::string password, otp;
    std::vector<std::string> values; // one per custom row, in row order
    ~Secrets();
};

struct FieldEdit {
    std::string name, value;
    bool is_protected = false;
};

struct EntryEdit {
    std::string title, username, password, url, notes;
    std::optional<std::string> otp; // none keeps the entry's code
    std::vector<std::string> tags, extra_urls;
    std::optional<std::int64_t> icon;
    std::optional<std::string> expiry_at; // none: never expires
    std::vector<FieldEdit> fields;
    std::vector<std::string> remove_fields;
    ~EntryEdit();
};

// The record the entry commands take; the caller wipes it after the call.
Json to_json(const EntryEdit& edit);
// The edit Save sends, or the refusal to show.
Outcome<EntryEdit> to_edit(const Form& form, const Secrets& secrets, const std::vector<std::string>& opening_names);

struct GroupEditValues {
    std::string name, notes;
    std::optional<std::int64_t> icon;
};
Outcome<Json> group_edit(const GroupEditValues& values);

// One row of the move picker.
struct PickRow {
    std::string id, label;
    bool may_choose = false;
    bool operator==(const PickRow&) const = default;
};
std::vector<PickRow> flatten(const GroupNode& root, std::string_view exclude);

struct GeneratorSpec {
    std::uint64_t length = 20;
    bool lower = true, upper = true, digits = true, symbols = false, exclude_ambiguous = false;
    bool operator==(const GeneratorSpec&) const = default;
};
Json to_json(const GeneratorSpec& spec);
inline constexpr std::uint64_t max_password_length = 256;
// A typed length: none when it is not a whole number from 0 (no sign, no fraction), else clamped to the range.
std::optional<std::uint64_t> parse_clamped(std::string_view text, std::uint64_t low, std::uint64_t high);

inline constexpr std::size_t history_size = 20;
std::vector<std::string> remember(std::vector<std::string> history, std::string password);

} // namespace tarnwick::ui
