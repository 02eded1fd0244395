/*
 * Writes, replaces and removes fields in an entry's field map, and fills in the defaults an entry
 * lacks. The plain and protected setters differ only in the kind of Value they build; both store
 * it through entry_set_field.
 */
#include "vault/view/entry_fields.hpp"

#include <array>
#include <string>

namespace tarnwick::vault {

using kdbxmill::Value;

void entry_set_field(const kdbxmill::EntryMut& entry, std::string_view name, Value value)
{
    kdbxmill::FieldMap& fields = entry->fields;
    // An existing field takes over the whole new value, its protection included: entry_set_plain
    // on a protected field leaves it unprotected. The name is copied into a string only when a
    // field is added.
    if (const auto it = fields.find(name); it != fields.end()) {
        it->second = std::move(value);
        return;
    }
    fields.emplace(std::string(name), std::move(value));
}

void entry_set_plain(const kdbxmill::EntryMut& entry, std::string_view name, std::string_view text)
{
    entry_set_field(entry, name, Value::make_unprotected(std::string(text)));
}

void entry_set_protected(const kdbxmill::EntryMut& entry, std::string_view name, std::string_view text)
{
    entry_set_field(entry, name, Value::make_protected(kdbxmill::SecretText(text)));
}

void entry_remove_field(const kdbxmill::EntryMut& entry, std::string_view name)
{
    kdbxmill::FieldMap& fields = entry->fields;
    if (const auto it = fields.find(name); it != fields.end())
        fields.erase(it);
}

void ensure_standard_fields(const kdbxmill::EntryMut& entry)
{
    namespace field = kdbxmill::standard_field;
    struct Standard {
        std::string_view name;
        bool is_protected;
    };
    static constexpr std::array<Standard, 5> standard = {{
        {field::title, false},
        {field::username, false},
        {field::password, true},
        {field::url, false},
        {field::notes, false},
    }};
    // A field that is present stays as it is, even when it is empty or its protection differs from
    // the table.
    for (const Standard& s : standard) {
        if (entry->fields.contains(s.name))
            continue;
        entry_set_field(entry, s.name, s.is_protected ? Value::make_protected(kdbxmill::SecretText())
                                                      : Value::make_unprotected(std::string()));
    }
    // Settings that exist are kept, so an entry with auto-type switched off stays that way.
    if (!entry->auto_type) {
        kdbxmill::AutoType enabled;
        enabled.enabled = true;
        entry->auto_type = std::move(enabled);
    }
    if (!entry->icon)
        entry->icon = kdbxmill::IconId::built_in(0);
}

}  // namespace tarnwick::vault
