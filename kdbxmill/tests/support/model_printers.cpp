/*
 * Formats model records as one-line text for gtest, which finds these PrintTo overloads by
 * argument-dependent lookup and so needs them in the namespace of the types. Groups and entries
 * write their own part, pass the stream to the Times printer and then close the brace. Children,
 * attachments and history versions appear as counts, which keeps failure messages short.
 */
#include "support/model_printers.hpp"

#include <fmt/format.h>

namespace kdbxmill {

namespace {

// The branch is chosen at compile time, so a Timestamp goes through to_display() and needs no fmt
// formatter here.
template <class T>
std::string optional_text(const std::optional<T>& value)
{
    if (!value)
        return "None";
    if constexpr (std::is_same_v<T, Timestamp>)
        return value->to_display();
    else
        return fmt::format("{}", *value);
}

// An icon that is not custom is taken to be built in, which is why the number is dereferenced
// without a test.
std::string icon_text(const std::optional<IconId>& icon)
{
    if (!icon)
        return "None";
    if (const auto custom = icon->custom_id())
        return "Custom(" + custom->to_string() + ")";
    return fmt::format("BuiltIn({})", *icon->built_in_number());
}

}  // namespace

void PrintTo(const Times& t, std::ostream* out)
{
    *out << fmt::format("Times{{creation: {}, last_modification: {}, last_access: {}, expiry: {}, "
                        "location_changed: {}, expires: {}, usage_count: {}}}",
                        optional_text(t.creation), optional_text(t.last_modification), optional_text(t.last_access),
                        optional_text(t.expiry), optional_text(t.location_changed), optional_text(t.expires),
                        optional_text(t.usage_count));
}

void PrintTo(const Group& g, std::ostream* out)
{
    *out << fmt::format("Group{{id: {}, parent: {}, name: \"{}\", icon: {}, groups: {}, entries: {}, times: ", g.id,
                        optional_text(g.parent), g.name, icon_text(g.icon), g.groups.size(), g.entries.size());
    PrintTo(g.times, out);
    *out << "}";
}

// An absent history prints as None and an empty one as "0 versions", so the two can be told apart
// when a comparison fails.
void PrintTo(const Entry& e, std::ostream* out)
{
    *out << fmt::format("Entry{{id: {}, parent: {}, icon: {}, fields: {{", e.id, e.parent, icon_text(e.icon));
    for (const auto& [name, value] : e.fields) {
        // A protected value "abc" in a field named X prints as X: Protected(3 bytes).
        if (value.is_protected())
            *out << fmt::format("{}: Protected({} bytes), ", name, value.text().size());
        else
            *out << fmt::format("{}: \"{}\", ", name, value.text());
    }
    *out << fmt::format("}}, attachments: {}, history: {}, times: ", e.attachments.size(),
                        e.history ? fmt::format("{} versions", e.history->size()) : std::string("None"));
    PrintTo(e.times, out);
    *out << "}";
}

void PrintTo(const Database& db, std::ostream* out)
{
    *out << fmt::format("Database{{root: {}, groups: {}, entries: {}, attachments: {}, custom icons: {}, "
                        "deleted objects: {}}}",
                        db.root, db.groups.size(), db.entries.size(), db.attachments.size(), db.custom_icons.size(),
                        db.deleted_objects.size());
}

}  // namespace kdbxmill
