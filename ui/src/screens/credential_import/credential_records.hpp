#pragma once
// The credential hand-over's preview and report as the page reads them, and the kinds' labels
// and display order.
#include "logic/decode.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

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

void decode_value(const Json& j, KindCount& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, ImportRefused& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, ImportedEntry& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, CredentialImportPreview& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, CredentialImportReport& out, std::string_view path, DecodeError& err);

// The label of a hand-over kind, or the kind itself when it has none.
std::string kind_label(std::string_view kind);
// The counts in the kinds' display order; kinds without a label come last, by kind and then count.
std::vector<KindCount> ordered(std::vector<KindCount> counts);

}  // namespace tarnwick::ui
