/*
 * Reads a sync daemon's TOML configuration into a plan of databases to import. The text is read
 * and checked as UTF-8, then parsed; the one user name and the tables describing databases are
 * taken from it, and each table becomes a database with its paths expanded and a name given or
 * derived. The plan also notes which databases the application remembers and whether the daemon's
 * unit exists. A single faulty database fails the whole plan, while a missing file gives no plan
 * and no error.
 */
#include "import/daemon/daemon_setup.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "config/remembered_databases.hpp"
#include "system/io_errors.hpp"
#include "system/path_parts.hpp"
#include "system/path_text.hpp"
#include "system/user_dirs.hpp"
#include "text/quoted_text.hpp"
#include "text/toml/reader.hpp"
#include "util/utf8.hpp"

namespace tarnwick::imports {
namespace {

using sync::SyncError;

// These paths must stay relative: joining an absolute path to the home directory would replace it.
constexpr std::string_view daemon_config = ".config/tarnwick/config.toml";
constexpr std::string_view daemon_state = ".local/share/tarnwick/state";
constexpr std::string_view daemon_unit = ".config/systemd/user/tarnwick.service";
constexpr std::size_t name_characters = 64;

// A value of another type reads as missing, so a numeric username is reported as no username.
const std::string* string_at(const toml::Table& table, std::string_view key)
{
    const toml::Value* value = table.find(key);
    return value == nullptr ? nullptr : value->get<std::string>();
}

// The tables that describe databases: the top level itself when it has local_path, then the
// tables among the elements of its database array.
std::vector<const toml::Table*> database_tables(const toml::Table& root)
{
    // The pointers lead into the parsed document, which must live as long as they are used.
    std::vector<const toml::Table*> tables;
    // Only the key's presence counts here. A local_path that is not a string still adds the top
    // level, and read_daemon_database then refuses it.
    if (root.find("local_path") != nullptr)
        tables.push_back(&root);
    const toml::Value* list = root.find("database");
    if (const toml::Array* array = list == nullptr ? nullptr : list->get<toml::Array>()) {
        for (const toml::Value& element : array->items) {
            // Elements that are not tables are passed over without an error.
            if (const toml::Table* table = element.get<toml::Table>())
                tables.push_back(table);
        }
    }
    return tables;
}

// Keeps the plan's order and the plan's spelling of each path, even where the remembered entry
// writes the same path differently.
std::vector<std::filesystem::path> remembered(const std::vector<ImportDatabase>& databases,
                                              const config::Config& config)
{
    std::vector<std::filesystem::path> existing;
    for (const ImportDatabase& database : databases) {
        for (const config::DatabaseEntry& entry : config.database) {
            if (config::same_database_path(entry.path, database.local_path)) {
                existing.push_back(database.local_path);
                // One match is enough; going on could list the path twice.
                break;
            }
        }
    }
    return existing;
}

kdbxmill::Result<std::string, SyncError> read_text(const std::filesystem::path& file, bool& missing)
{
    std::optional<std::vector<std::uint8_t>> bytes = TRY(sync::read_if_present(file));
    // The flag tells a missing file from an empty one, as both give empty text. An empty file goes
    // on to the parser and ends in the error about the username.
    missing = !bytes;
    if (missing)
        return std::string();
    std::string text(bytes->begin(), bytes->end());
    if (!kdbxmill::is_valid_utf8(text))
        return kdbxmill::fail(SyncError::io(system::invalid_utf8_error()));
    return text;
}

}  // namespace

kdbxmill::Result<DaemonPaths, std::string> daemon_paths(const std::filesystem::path& sync_dir)
{
    const std::optional<std::filesystem::path> home = system::home_directory();
    if (!home)
        return kdbxmill::fail(std::string("unknown path"));
    return DaemonPaths{*home, *home / daemon_config, *home / daemon_state, sync_dir};
}

kdbxmill::Result<std::optional<ImportPlan>, SyncError> read_daemon_config(const std::filesystem::path& config_file,
                                                                          const std::filesystem::path& home,
                                                                          const config::Config& config)
{
    bool missing = false;
    const std::string text = TRY(read_text(config_file, missing));
    if (missing)
        return std::nullopt;
    // Kept in a local because the username and table pointers below point into it.
    auto document = toml::parse(text);
    if (!document)
        return kdbxmill::fail(SyncError::config("daemon config: " + document.error().message()));
    const toml::Table& root = document->root;
    const std::string* username = string_at(root, "username");
    if (username == nullptr || username->empty())
        return kdbxmill::fail(SyncError::config("daemon config has no username"));
    const std::vector<const toml::Table*> tables = database_tables(root);
    if (tables.empty())
        return kdbxmill::fail(SyncError::config("daemon config has no databases"));
    ImportPlan plan;
    // The user name is passed to each database, as the daemon has one for all of them.
    for (const toml::Table* table : tables)
        plan.databases.push_back(TRY(read_daemon_database(*table, home, *username)));
    plan.existing = remembered(plan.databases, config);
    plan.unit_present = daemon_unit_exists(home);
    return plan;
}

kdbxmill::Result<ImportDatabase, SyncError> read_daemon_database(const toml::Table& table,
                                                                 const std::filesystem::path& home,
                                                                 const std::string& username)
{
    const std::string* local_path = string_at(table, "local_path");
    if (local_path == nullptr)
        return kdbxmill::fail(SyncError::config("daemon database has no local_path"));
    const std::string* remote_url = string_at(table, "remote_url");
    if (remote_url == nullptr)
        return kdbxmill::fail(SyncError::config("daemon database has no remote_url"));
    // The name starts out empty and is filled in below, from the table or from the path.
    ImportDatabase database{"", expand_home(*local_path, home), *remote_url, username, std::nullopt};
    if (const std::string* name = string_at(table, "name")) {
        // Any ".." is refused, even inside a longer name such as "a..b".
        if (name->find('/') != std::string::npos || name->find("..") != std::string::npos)
            return kdbxmill::fail(SyncError::config(
                fmt::format("daemon database name {} holds \"/\" or \"..\"", text::quoted_text(*name))));
        database.name = *name;
    } else {
        database.name = default_database_name(database.local_path);
    }
    if (const std::string* key_file = string_at(table, "key_file"))
        database.key_file = expand_home(*key_file, home);
    return database;
}

std::filesystem::path expand_home(const std::string& path, const std::filesystem::path& home)
{
    // "~" alone and "~/…" are expanded; "~name/db.kdbx" is not, and stays a relative path.
    if (path == "~")
        return home;
    if (!path.starts_with("~/"))
        return std::filesystem::path(path);
    // All slashes after the "~" are skipped, since a rest beginning with one would be absolute and
    // replace the home directory. "~//db.kdbx" gives position 3 and so "db.kdbx" under home; "~/"
    // has no rest and gives home itself.
    const std::size_t rest = path.find_first_not_of('/', 1);
    return rest == std::string::npos ? home : home / path.substr(rest);
}

std::string default_database_name(const std::filesystem::path& path)
{
    const std::optional<std::string> file_name = system::file_name_of(path);
    std::string stem;
    if (file_name) {
        const std::size_t dot = file_name->rfind('.');
        // "my.db.kdbx" gives "my.db", and ".kdbx" stays whole because its only dot is at position
        // 0.
        stem = dot == std::string::npos || dot == 0 ? *file_name : file_name->substr(0, dot);
    }
    const std::string text = system::lossy_text(stem);
    std::string name;
    std::size_t kept = 0;
    // The decoder moves the position on by a whole character, while the loop counts characters
    // kept. A letter of several bytes thus becomes one "-": "Müller 1" gives "M-ller-1".
    for (std::size_t at = 0; at < text.size() && kept < name_characters; ++kept) {
        const std::optional<char32_t> c = kdbxmill::utf8_decode(text, at);
        const bool plain = c && ((*c >= U'a' && *c <= U'z') || (*c >= U'A' && *c <= U'Z') ||
                                 (*c >= U'0' && *c <= U'9') || *c == U'-' || *c == U'.' || *c == U'_');
        name.push_back(plain ? static_cast<char>(*c) : '-');
    }
    // A file named "..kdbx" has the stem ".", which would name a directory and not a file.
    if (name.empty() || name == "." || name == "..")
        return "database";
    return name;
}

bool daemon_unit_exists(const std::filesystem::path& home)
{
    struct stat status {};
    // Any failure of stat counts as absent, a dangling link included.
    return ::stat((home / daemon_unit).c_str(), &status) == 0;
}

}  // namespace tarnwick::imports
