/*
 * Turns an entry's settings into the private key's text. resolve_key_file branches on the
 * location: an attachment is copied out of the entry, while a file name is first expanded, then
 * joined to the database's folder when relative, then checked against the permitted folders, and
 * read last. The path checks work on the written components and do not touch the disk, so a
 * refused path is never opened. The first failing step's text is passed up unchanged.
 */
#include "ssh/entries/key_file_policy.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "db/types/attachment_handle.hpp"
#include "ssh/entries/key_text_file.hpp"
#include "system/path_text.hpp"
#include "util/utf8.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;
namespace fs = std::filesystem;

namespace {

bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The variable that starts at name[at] (which is "$"): its name and the length it covers; none
// when no name follows.
std::optional<std::pair<std::string_view, std::size_t>> variable_at(std::string_view name, std::size_t at)
{
    // In "${HOME}/k" the brace closes at index 6, which gives the name "HOME" and a length of 7,
    // both braces and the "$" included. An unclosed "${" or an empty "${}" is no variable, so the
    // caller keeps its characters.
    if (at + 1 < name.size() && name[at + 1] == '{') {
        const std::size_t close = name.find('}', at + 2);
        if (close == std::string_view::npos || close == at + 2)
            return std::nullopt;
        return std::pair{name.substr(at + 2, close - at - 2), close + 1 - at};
    }
    std::size_t end = at + 1;
    while (end < name.size() && is_name_character(name[end]))
        ++end;
    if (end == at + 1)
        return std::nullopt;
    return std::pair{name.substr(at + 1, end - at - 1), end - at};
}

// Whether `path` lies at or below `folder`, comparing whole components as written.
bool lies_under(const fs::path& path, const fs::path& folder)
{
    // Whole components are compared, so "/data/db2/k" is not under "/data/db" although the text
    // starts alike. A path equal to the folder counts as under it.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end())
            break;  // a folder written with a final slash
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

bool has_parent_component(const fs::path& path)
{
    for (const fs::path& part : path)
        if (part == "..")
            return true;
    return false;
}

Result<ResolvedKey, std::string> attachment_key(const kdbxmill::EntryRef& entry, const std::string& name)
{
    const auto attachment = entry.attachment(name);
    if (!attachment)
        return fail(fmt::format(fmt::runtime(key_source_text::no_attachment), name));
    return ResolvedKey{kdbxmill::SecretBytes((*attachment)->data.bytes()), name, "attachment " + name};
}

}  // namespace

KeyFileEnvironment KeyFileEnvironment::from_process()
{
    KeyFileEnvironment environment;
    if (const char* home = std::getenv("HOME"); home && kdbxmill::is_valid_utf8(home))
        environment.home = home;
    return environment;
}

std::string expand_key_file_name(std::string_view name, const std::optional<std::string>& home)
{
    std::string out;
    for (std::size_t at = 0; at < name.size();) {
        const auto variable = name[at] == '$' ? variable_at(name, at) : std::nullopt;
        if (!variable) {
            out.push_back(name[at++]);
            continue;
        }
        // Any other name, or HOME without a home directory, adds nothing here but is still skipped
        // below. What is inserted is not scanned again, so a "$" in the home directory stays as it
        // is.
        if (variable->first == "HOME" && home)
            out += *home;
        at += variable->second;
    }
    // Tested on the expanded text, so a removed variable can bring the tilde to the front: "$X~/k"
    // becomes "~/k" and then the home directory's "k".
    if (home && out.starts_with("~/"))
        return (fs::path(*home) / out.substr(2)).string();
    return out;
}

Result<fs::path, std::string> key_file_path(const fs::path& database, std::string_view name,
                                            const std::optional<std::string>& home)
{
    const fs::path folder = database.parent_path();
    // A bare file name has no parent to resolve against, and with the root as folder lies_under
    // would accept every absolute path.
    if (folder.empty() || folder == folder.root_path())
        return fail(std::string(key_source_text::no_folder));
    const fs::path written(expand_key_file_name(name, home));
    const fs::path path = written.is_absolute() ? written : folder / written;
    // lies_under takes components as written, so "/db/../etc/k" would pass as under "/db"; the
    // test for ".." has to go with it. It covers the joined path, so a ".." in the database's own
    // folder refuses relative names too.
    const bool allowed = !has_parent_component(path) &&
                         ((home && lies_under(path, fs::path(*home) / ".ssh")) || lies_under(path, folder));
    if (!allowed)
        return fail(fmt::format(fmt::runtime(key_source_text::outside), system::path_text(path)));
    return path;
}

Result<ResolvedKey, std::string> resolve_key_file(const fs::path& database, const kdbxmill::EntryRef& entry,
                                                  const KeeAgentSettings& settings,
                                                  const KeyFileEnvironment& environment)
{
    if (settings.location == KeeAgentSettings::Location::Attachment)
        return attachment_key(entry, settings.name);
    const fs::path path = TRY(key_file_path(database, settings.name, environment.home));
    kdbxmill::SecretBytes text = TRY(read_key_text_file(path, {}, *environment.files));
    return ResolvedKey{std::move(text), system::path_text(path.filename()), "file " + system::path_text(path)};
}

}  // namespace tarnwick::ssh
