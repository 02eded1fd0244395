/*
 * Turns the JSON of the import preview and report into records and settles how credential kinds
 * are named and sorted. Each decode_value overload binds JSON keys to members and passes path and
 * err on to Fields. Labels and order come from a single table, kind_names: a kind's index there is
 * its rank, used by both kind_label() and ordered().
 */
#include "screens/credential_import/credential_records.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::ui {

void decode_value(const Json& j, KindCount& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("kind", out.kind);
    f.req("count", out.count);
}

void decode_value(const Json& j, ImportRefused& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("title", out.title);
    f.req("kind", out.kind);
    f.req("reason", out.reason);
}

void decode_value(const Json& j, ImportedEntry& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("id", out.id);
    f.req("title", out.title);
    f.req("kind", out.kind);
}

void decode_value(const Json& j, CredentialImportPreview& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("group_title", out.group_title);
    f.req("entries", out.entries);
    // counts and dropped are lists of KindCount and refused is a list of ImportRefused, whose own
    // overloads stand above.
    f.req("counts", out.counts);
    f.req("titles", out.titles);
    f.req("passkeys_held", out.passkeys_held);
    f.req("refused", out.refused);
    f.req("dropped", out.dropped);
    f.req("passkeys_with_extensions", out.passkeys_with_extensions);
}

void decode_value(const Json& j, CredentialImportReport& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("group_id", out.group_id);
    f.req("group_title", out.group_title);
    f.req("imported", out.imported);
    f.req("passkeys_held", out.passkeys_held);
    f.req("refused", out.refused);
}

namespace {

// Both views point at string literals, so they stay valid for the whole run.
struct KindName {
    std::string_view kind, label;
};

// The hand-over kinds in their display order.
constexpr std::array<KindName, 13> kind_names{{
    {"login", "Logins"},
    {"passkey", "Passkeys"},
    {"code", "One-time codes"},
    {"note", "Notes"},
    {"card", "Cards"},
    {"api_key", "API keys"},
    {"wifi", "Wi-Fi"},
    {"ssh_key", "SSH keys"},
    {"identity", "Identity documents"},
    {"address", "Addresses"},
    {"name", "Names"},
    {"generated_password", "Generated passwords"},
    {"custom_fields", "Custom fields"},
}};

// The index in kind_names, or the table's size, 13, for an unknown kind. That value is no valid
// index, so callers compare before using it, and it sorts after every known kind.
std::size_t kind_place(std::string_view kind)
{
    for (std::size_t i = 0; i < kind_names.size(); ++i)
        if (kind_names[i].kind == kind)
            return i;
    return kind_names.size();
}

}  // namespace

std::string kind_label(std::string_view kind)
{
    // "code" is at place 2 and gives "One-time codes"; an unknown "foo" gets 13 and comes back as
    // "foo".
    std::size_t place = kind_place(kind);
    return std::string(place < kind_names.size() ? kind_names[place].label : kind);
}

std::vector<KindCount> ordered(std::vector<KindCount> counts)
{
    std::stable_sort(counts.begin(), counts.end(), [](const KindCount& a, const KindCount& b) {
        std::size_t pa = kind_place(a.kind), pb = kind_place(b.kind);
        if (pa != pb)
            return pa < pb;
        // Equal ranks inside the table mean the same kind. Calling them equal lets the stable sort
        // keep their incoming order.
        if (pa < kind_names.size())
            return false;
        // Unknown kinds all share rank 13, so their names decide, then their counts.
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return a.count < b.count;
    });
    return counts;
}

}  // namespace tarnwick::ui
