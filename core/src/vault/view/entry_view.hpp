#pragma once
// What the front-end sees of one entry version: plain records, fields in the order the command
// layer sends them, holding copies and nothing that points back into the model. A protected
// value's text never enters a view; it is asked for field by field.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/types/entry_handle.hpp"

namespace tarnwick::vault {

struct FieldView {
    std::string name;
    std::optional<std::string> value;  // none when the value is stored protected
    bool is_protected = false;         // sent as "protected"

    friend bool operator==(const FieldView&, const FieldView&) = default;
};

struct AttachmentView {
    std::uint64_t id = 0;  // the attachment's id in the database's pool
    std::string name;
    std::uint64_t size = 0;

    friend bool operator==(const AttachmentView&, const AttachmentView&) = default;
};

struct TimesView {
    std::optional<std::string> creation;
    std::optional<std::string> last_modification;
    std::optional<std::string> last_access;
    std::optional<std::string> expiry;
    bool expires = false;

    friend bool operator==(const TimesView&, const TimesView&) = default;
};

struct PasskeyView {
    std::string relying_party;
    std::string username;

    friend bool operator==(const PasskeyView&, const PasskeyView&) = default;
};

struct EntryView {
    std::string id;
    std::string group_id;
    std::string title;
    std::optional<std::uint64_t> icon;
    std::vector<FieldView> fields;
    std::vector<std::string> tags;
    std::vector<std::string> extra_urls;
    std::vector<AttachmentView> attachments;
    TimesView times;
    std::uint64_t history_count = 0;
    bool has_totp = false;
    std::optional<PasskeyView> passkey;

    friend bool operator==(const EntryView&, const EntryView&) = default;
};

// The view of the version the handle names. Cannot fail: a missing entry or pooled attachment is
// a broken invariant of the model and stops the program.
EntryView entry_view(const kdbxmill::EntryRef& entry);

// Puts the views of one entry's history versions in display order: newest last modification
// first, versions without one last in their given order.
void sort_history(std::vector<EntryView>& history);

}  // namespace tarnwick::vault
