#pragma once
// The records of a 1Password file import: the plan against the open database (files for existing
// entries, new entries, files already there, items held back or refused), the preview the user
// confirms and the report of the import carried out.

#include <cstdint>
#include <string>
#include <vector>

#include "util/secret.hpp"
#include "vault/edit/converted_import.hpp"

namespace tarnwick::imports {

struct FilePlanned {
    std::string name;
    std::uint64_t size = 0;
    friend bool operator==(const FilePlanned&, const FilePlanned&) = default;
};

struct FileNewEntry {
    std::string title;
    std::string reason;
    std::vector<FilePlanned> files;
    friend bool operator==(const FileNewEntry&, const FileNewEntry&) = default;
};

struct FileHeld {
    std::string title;
    std::string reason;
    friend bool operator==(const FileHeld&, const FileHeld&) = default;
};

// An item that cannot be imported; its kind is "file" for the planner's own refusals.
using FileRefused = vault::ImportRefused;

struct AttachFile {
    std::string name;  // unique among the entry's attachment names
    kdbxmill::SecretBytes data;
};

struct AttachPlan {
    std::string entry_id;
    std::string title;
    std::vector<AttachFile> files;
};

struct FileImportPlan {
    std::vector<AttachPlan> attach;
    std::vector<FileNewEntry> new_entries;
    std::vector<FilePlanned> skipped;  // "{title}: {file name}" with the declared size
    std::vector<FileHeld> held;
    std::vector<FileRefused> refused;
    vault::ConvertedImport converted;  // the new entries
    std::uint64_t total_bytes = 0;
};

struct FileAttach {
    std::string entry_id;
    std::string title;
    std::vector<FilePlanned> files;
    friend bool operator==(const FileAttach&, const FileAttach&) = default;
};

struct FileImportPreview {
    std::string group_title;
    std::vector<FileAttach> attach;
    std::vector<FileNewEntry> new_entries;
    std::vector<FilePlanned> skipped;
    std::vector<FileHeld> held;
    std::vector<FileRefused> refused;
    std::uint64_t total_bytes = 0;
    friend bool operator==(const FileImportPreview&, const FileImportPreview&) = default;
};

struct FileImported {
    std::string id;
    std::string title;
    std::string kind;
    friend bool operator==(const FileImported&, const FileImported&) = default;
};

struct FileImportReport {
    std::uint32_t attached = 0;
    std::string group_id;  // empty when no new entry was made
    std::vector<FileImported> imported;
    std::uint32_t skipped = 0;
    std::vector<FileHeld> held;
    std::vector<FileRefused> refused;
    friend bool operator==(const FileImportReport&, const FileImportReport&) = default;
};

}  // namespace tarnwick::imports
