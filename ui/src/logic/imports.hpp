#pragma once
// The records of the imports the page previews and reports (the 1Password file import, the
// credential hand-over and the daemon takeover's report), and the pure rules their modals use.
#include "logic/decode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

struct FilePlanned {
    std::string name;
    std::uint64_t size = 0;
};

struct FileAttach {
    std::string entry_id, title;
    std::vector<FilePlanned> files;
};

struct FileNewEntry {
    std::string title, reason;
    std::vector<FilePlanned> files;
};

struct FileHeld {
    std::string title, reason;
};

struct FileRefused {
    std::string title, kind, reason;
};

struct FileImportPreview {
    std::string group_title;
    std::vector<FileAttach> attach;
    std::vector<FileNewEntry> new_entries;
    std::vector<FilePlanned> skipped;
    std::vector<FileHeld> held;
    std::vector<FileRefused> refused;
    std::uint64_t total_bytes = 0;
};

struct FileImported {
    std::string id, title, kind;
};

struct FileImportReport {
    std::uint64_t attached = 0;
    std::string group_id;
    std::vector<FileImported> imported;
    std::uint64_t skipped = 0;
    std::vector<FileHeld> held;
    std::vector<FileRefused> refused;
};

struct KindCount {
    std::string kind;
    std::uint64_t count = 0;
    bool operator==(const KindCount&) const = default;
};

struct ImportRefused {
    std::string title, kind, reason;
};

struct ImportedEntry {
    std::string id, title, kind;
};

struct CredentialImportPreview {
    std::string group_title;
    std::uint64_t entries = 0;
    std::vector<KindCount> counts;
    std::vector<std::string> titles;
    std::uint64_t passkeys_held = 0;
    std::vector<ImportRefused> refused;
    std::vector<KindCount> dropped;
    std::uint64_t passkeys_with_extensions = 0;
};

struct CredentialImportReport {
    std::string group_id, group_title;
    std::vector<ImportedEntry> imported;
    std::uint64_t passkeys_held = 0;
    std::vector<ImportRefused> refused;
};

// The daemon takeover's answer: the paths it imported, and why its unit could not be stopped.
struct ImportReport {
    std::vector<std::string> imported;
    std::optional<std::string> unit_error;
};

void decode_value(const Json& j, FilePlanned& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileAttach& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileNewEntry& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileHeld& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileRefused& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileImportPreview& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileImported& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileImportReport& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, KindCount& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, ImportRefused& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, ImportedEntry& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, CredentialImportPreview& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, CredentialImportReport& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, ImportReport& out, std::string_view path, DecodeError& err);

// Whether the file import has anything to write: files for existing entries or new entries.
bool can_save(const FileImportPreview& preview);
// The files the file import will write, onto existing entries and into new ones.
std::uint64_t planned_files(const FileImportPreview& preview);
// "y" for one entry, "ies" for any other number.
std::string_view entry_suffix(std::uint64_t count);

// The label of a hand-over kind, or the kind itself when it has none.
std::string kind_label(std::string_view kind);
// The counts in the kinds' display order; kinds without a label come last, by kind and then count.
std::vector<KindCount> ordered(std::vector<KindCount> counts);

} // namespace tarnwick::ui
