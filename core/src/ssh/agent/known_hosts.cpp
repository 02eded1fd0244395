/*
 * Turns host keys into names a person can recognise, using the text of a known_hosts file. The
 * text is first cut into trimmed entries, then each key is compared with them in file order until
 * one yields a name. Reading the file is a separate step, so the naming works on whatever text it
 * is given, or on none.
 */
#include "ssh/agent/known_hosts.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ssh/keys/public_key.hpp"
#include "ssh/keys/public_line.hpp"
#include "system/path_text.hpp"

namespace tarnwick::ssh {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view entry_text(std::string_view line)
{
    // A '#' ends the entry wherever it stands, so a line that is all comment becomes empty and is
    // dropped by the caller.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    while (!line.empty() && (is_blank(line.back()) || line.back() == '\r'))
        line.remove_suffix(1);
    while (!line.empty() && is_blank(line.front()))
        line.remove_prefix(1);
    return line;
}

// The name an entry gives the key, when it lists it under a plain host pattern.
std::optional<std::string> name_in_entry(std::string_view entry, const PublicKey& key)
{
    if (entry.empty() || entry.front() == '@')
        return std::nullopt;
    const std::size_t blank = std::ranges::find_if(entry, is_blank) - entry.begin();
    if (blank == entry.size())
        return std::nullopt;
    const std::string_view hosts = entry.substr(0, blank);
    const auto line = parse_public_key_line(entry.substr(blank));
    // Names starting with "|1|" are salted hashes, so there is no readable name to take from them
    // even when the key matches.
    if (!line || !(line->key == key) || hosts.starts_with("|1|"))
        return std::nullopt;
    // For "*.lan,box" the first comma is at 5, "*.lan" is skipped as a wildcard, and the next
    // round starts at 6 and returns "box". Without a further comma, at becomes size + 1 and the
    // loop ends.
    for (std::size_t at = 0; at <= hosts.size();) {
        const std::size_t comma = std::min(hosts.find(',', at), hosts.size());
        const std::string_view pattern = hosts.substr(at, comma - at);
        if (!pattern.empty() && !pattern.starts_with('!') && pattern.find_first_of("*?") == std::string_view::npos)
            return std::string(pattern);
        at = comma + 1;
    }
    return std::nullopt;
}

std::string name_of(ByteView host_key, const std::vector<std::string_view>& entries)
{
    const auto key = decode_public_blob(host_key);
    if (!key)
        return std::string(unreadable_host_key_text);
    for (const std::string_view entry : entries)
        if (auto name = name_in_entry(entry, *key))
            return std::move(*name);
    return fingerprint_sha256(host_key);
}

}  // namespace

std::vector<std::string> known_host_names(const std::vector<Bytes>& host_keys,
                                          std::optional<std::string_view> known_hosts)
{
    // These views point into the caller's text, which must stay alive until the names are built.
    std::vector<std::string_view> entries;
    for (std::string_view rest = known_hosts.value_or(""); !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        if (const std::string_view entry = entry_text(rest.substr(0, end)); !entry.empty())
            entries.push_back(entry);
        // The last line may lack a newline; then end + 1 would pass the end of the text, and the
        // minimum keeps the removal in range.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    std::vector<std::string> names;
    names.reserve(host_keys.size());
    for (const Bytes& key : host_keys)
        names.push_back(name_of(key, entries));
    return names;
}

std::optional<std::string> read_known_hosts_file()
{
    const char* home = std::getenv("HOME");
    if (!home)
        return std::nullopt;
    std::ifstream file(std::filesystem::path(home) / ".ssh" / "known_hosts", std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    return system::lossy_text(bytes);
}

}  // namespace tarnwick::ssh
