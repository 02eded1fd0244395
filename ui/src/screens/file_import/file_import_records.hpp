#pragma once
// The 1Password file import's preview and report as the page reads them, and the rules its
// modal draws from them.
#include "logic/decode.hpp"

#include <cstdint>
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

void decode_value(const Json& j, FilePlanned& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileAttach& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileNewEntry& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileHeld& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileRefused& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileImportPreview& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileImported& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FileImportReport& out, std::string_view path, DecodeError& err);

// Whether the file import has anything to write: files for existing entries or new entries.
bool can_save(const FileImportPreview& preview);
// The files the file import will write, onto existing entries and into new ones.
std::uint64_t planned_files(const FileImportPreview& preview);

}  // namespace tarnwick::ui
