#pragma once
// The entry editor's pure side: the form of an entry as the back end showed it, what Save reads
// from the inputs that hold secrets, and the edit record the entry commands take.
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
    std::vector<std::string> values;  // one per custom row, in row order
    ~Secrets();
};

struct FieldEdit {
    std::string name, value;
    bool is_protected = false;
};

struct EntryEdit {
    std::string title, username, password, url, notes;
    std::optional<std::string> otp;  // none keeps the entry's code
    std::vector<std::string> tags, extra_urls;
    std::optional<std::int64_t> icon;
    std::optional<std::string> expiry_at;  // none: never expires
    std::vector<FieldEdit> fields;
    std::vector<std::string> remove_fields;
    ~EntryEdit();
};

// The record the entry commands take; the caller wipes it after the call.
Json to_json(const EntryEdit& edit);
// The edit Save sends, or the refusal to show.
Outcome<EntryEdit> to_edit(const Form& form, const Secrets& secrets, const std::vector<std::string>& opening_names);

}  // namespace tarnwick::ui
