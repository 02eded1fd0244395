/*
 * Finds and edits entries in the list of remembered databases, both as Config methods and as
 * functions on a bare list. Lookups go through same_database_path, which compares spelling by
 * components and never asks the file system. Edits act on the first match; set_database_remote and
 * record_open add an entry when there is none, while the other edits leave the list as it is.
 */
#include "config/remembered_databases.hpp"

#include <algorithm>
#include <string_view>

namespace tarnwick::config {

// Empty parts and inner "." parts are dropped, so "/home//a/./b/" gives "/", "home", "a", "b". A
// ".." is kept as it is. The views point into the path, which must outlive them.
std::vector<std::string_view> path_components(const std::filesystem::path& path)
{
    const std::string_view text = path.native();
    std::vector<std::string_view> parts;
    if (text.starts_with('/'))
        parts.push_back("/");
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view part = text.substr(start, end - start);
        // A "." at the very start is kept, so "./a" and "a" count as different paths.
        const bool leading_dot = part == "." && start == 0;
        if (!part.empty() && (part != "." || leading_dot))
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

namespace {

// The pointer goes into the vector, so it must not be used after an insertion or removal.
DatabaseEntry* first_entry(std::vector<DatabaseEntry>& list, const std::filesystem::path& path)
{
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const DatabaseEntry& entry) { return same_database_path(entry.path, path); });
    return it == list.end() ? nullptr : &*it;
}

}  // namespace

// Equal text settles it without splitting. Otherwise the components decide, so a relative path
// never equals an absolute one, and a symbolic link is not matched with its target.
bool same_database_path(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return a.native() == b.native() || path_components(a) == path_components(b);
}

const DatabaseEntry* Config::entry(const std::filesystem::path& path) const
{
    const auto it = std::find_if(database.begin(), database.end(),
                                 [&](const DatabaseEntry& entry) { return same_database_path(entry.path, path); });
    return it == database.end() ? nullptr : &*it;
}

void Config::clear_remote(const std::filesystem::path& path)
{
    if (DatabaseEntry* entry = first_entry(database, path)) {
        // Both go together, because has_remote looks at remote_url alone and a username left
        // behind would break the pair.
        entry->remote_url.reset();
        entry->username.reset();
    }
}

void Config::set_key_file(const std::filesystem::path& path, std::optional<std::filesystem::path> key_file)
{
    if (DatabaseEntry* entry = first_entry(database, path))
        entry->key_file = std::move(key_file);
}

void Config::set_password_checked(const std::filesystem::path& path, std::string time_text)
{
    if (DatabaseEntry* entry = first_entry(database, path))
        entry->password_checked = std::move(time_text);
}

void Config::remove_database(const std::filesystem::path& path)
{
    // Takes out duplicates as well; removing only the first would let the next equal entry turn up
    // in later lookups.
    std::erase_if(database, [&](const DatabaseEntry& entry) { return same_database_path(entry.path, path); });
}

void set_database_remote(std::vector<DatabaseEntry>& list, const std::filesystem::path& path,
                         std::string remote_url, std::string username)
{
    DatabaseEntry* entry = first_entry(list, path);
    if (entry == nullptr) {
        // A database not opened yet goes to the end, as the front belongs to the most recently
        // opened one.
        list.push_back(DatabaseEntry{.path = path});
        entry = &list.back();
    }
    entry->remote_url = std::move(remote_url);
    entry->username = std::move(username);
}

// Moves the entry to the front, or makes one: opening C in A, B, C gives C, A, B. The stored path
// spelling, remote and quick unlock choice are kept, whereas key_file is always replaced, so
// opening without a key file clears the remembered one.
void record_open(std::vector<DatabaseEntry>& list, const std::filesystem::path& path,
                 std::optional<std::filesystem::path> key_file, std::string time_text)
{
    DatabaseEntry entry{.path = path};
    if (DatabaseEntry* found = first_entry(list, path)) {
        entry = std::move(*found);
        // The pointer's distance from the vector's data is the index to erase; the content has
        // already been moved into entry.
        list.erase(list.begin() + (found - list.data()));
    }
    entry.key_file = std::move(key_file);
    entry.last_opened = std::move(time_text);
    list.insert(list.begin(), std::move(entry));
}

// Stores false as well as true, so a refusal stays distinct from never having chosen. For an
// unknown path the choice is dropped.
void apply_quick_unlock_choice(std::vector<DatabaseEntry>& list, const std::filesystem::path& path, bool on)
{
    if (DatabaseEntry* entry = first_entry(list, path))
        entry->quick_unlock = on;
}

}  // namespace tarnwick::config
