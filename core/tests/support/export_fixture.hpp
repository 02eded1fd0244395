#pragma once
// 1Password export archives made by the tests themselves, with libzip's writer: the export's data
// built as JSON in the layout 1Password writes (accounts, vaults, items with overview and
// details), members stored or deflated, and the few header fields a test breaks patched in place.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::testing {

struct ZipMember {
    std::string name;  // the stored bytes of the name
    std::string bytes;
    bool deflate = true;
    bool cp437_name = false;  // stored without the UTF-8 flag
    bool encrypt = false;     // AES-256 with the password "secret"
};

// The members in order, written as a new archive.
void write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members);

// The archive's headers of the named member (local and central) get another uncompressed size,
// or another CRC-32; everything else stays.
void patch_member_size(const std::filesystem::path& path, std::string_view name, std::uint32_t size);
void patch_member_crc(const std::filesystem::path& path, std::string_view name, std::uint32_t crc);

// One file of an item, as its section field or document attributes describe it.
struct ExportFile {
    std::string document_id;
    std::string file_name;
    std::string bytes;
};

// The file's "file" value object: documentId, fileName, decryptedSize (the bytes' length).
nlohmann::json file_value(const ExportFile& file);

// An active item with the title and overview, its files as section fields ("Files" section),
// and anything more a test merges into its details or the item itself.
nlohmann::json export_item(std::string_view title, const std::vector<ExportFile>& files,
                           const nlohmann::json& details = nlohmann::json::object(),
                           const nlohmann::json& more = nlohmann::json::object());

// {"accounts":[{"vaults":[{"items": items}]}]}
std::string export_data(const nlohmann::json& items);

// The archive of the items and their files: "export.data" first, then each file as
// "files/{id}__{name}", deflated.
void write_export(const std::filesystem::path& path, const nlohmann::json& items,
                  const std::vector<ExportFile>& files);

}  // namespace tarnwick::testing
