/*
 * Makes export archives and, where a test needs it, damages them afterwards. write_export turns
 * the items into the JSON member, adds one member per file and hands the list to write_zip. The
 * patch functions work on the finished file's bytes, so they must come after the writing. An item
 * and its archive member are tied by document id and file name, so the same ExportFile values
 * should go to export_item and write_export.
 */
#include "support/export_fixture.hpp"

#include <zip.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarnwick::testing {
namespace {

std::string read_all(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lowest byte first, as ZIP stores numbers: 0x01020304 becomes 04 03 02 01. The four bytes must
// already exist in the string.
void put_u32_le(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint16_t get_u16_le(const std::string& bytes, std::size_t at)
{
    // The casts keep a byte above 0x7F from turning negative where char is signed. Bytes 2C 01
    // give 0x012C, which is 300.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Every header of the member: its local header (the name at offset 30, the field at `local`) and
// its central one (the name at 46, the field at `central`).
void patch_headers(const std::filesystem::path& path, std::string_view name, std::size_t local, std::size_t central,
                   std::uint32_t value)
{
    std::string bytes = read_all(path);
    int patched = 0;
    // 46 bytes is the fixed part of a central header and more than the 30 of a local one, so every
    // fixed field read below lies inside the string.
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        // The stored name length is compared too, because the text alone would let "a" match a
        // member named "ab".
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 && get_u16_le(bytes, at + 26) == name.size() &&
            bytes.compare(at + 30, name.size(), name) == 0) {
            put_u32_le(bytes, at + local, value);
            ++patched;
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && get_u16_le(bytes, at + 28) == name.size() &&
                   bytes.compare(at + 46, name.size(), name) == 0) {
            put_u32_le(bytes, at + central, value);
            ++patched;
        }
    }
    // One local and one central header are expected. With any other count it throws before
    // writing, so the file keeps its old bytes.
    if (patched != 2)
        throw std::runtime_error("the member's two headers were not found");
    write_all(path, bytes);
}

}  // namespace

void write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members)
{
    int error = 0;
    // An archive already at this path is emptied and not added to.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr)
        throw std::runtime_error("zip_open failed");
    for (const ZipMember& member : members) {
        // The last argument, 0, leaves the bytes owned by `members`; libzip would otherwise free
        // them.
        zip_source_t* source = zip_source_buffer(zip, member.bytes.data(), member.bytes.size(), 0);
        // With the overwrite flag a repeated name replaces the earlier member, so the archive
        // never holds two of the same name.
        const zip_flags_t flags = ZIP_FL_OVERWRITE | (member.cp437_name ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8);
        const zip_int64_t index = zip_file_add(zip, member.name.c_str(), source, flags);
        if (index < 0)
            throw std::runtime_error(std::string("zip_file_add: ") + zip_strerror(zip));
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), member.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        if (member.encrypt && zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0)
            throw std::runtime_error(std::string("zip_file_set_encryption: ") + zip_strerror(zip));
    }
    // The buffers must outlive the writing, which happens here.
    if (zip_close(zip) != 0)
        throw std::runtime_error(std::string("zip_close: ") + zip_strerror(zip));
}

void patch_member_size(const std::filesystem::path& path, std::string_view name, std::uint32_t size)
{
    // The central header has one more two-byte field near its start, so the same field lies 2
    // bytes further on: 22 in the local header, 24 in the central.
    patch_headers(path, name, 22, 24, size);
}

void patch_member_crc(const std::filesystem::path& path, std::string_view name, std::uint32_t crc)
{
    patch_headers(path, name, 14, 16, crc);
}

nlohmann::json file_value(const ExportFile& file)
{
    return {{"documentId", file.document_id}, {"fileName", file.file_name}, {"decryptedSize", file.bytes.size()}};
}

nlohmann::json export_item(std::string_view title, const std::vector<ExportFile>& files, const nlohmann::json& details,
                           const nlohmann::json& more)
{
    // Made an array at once, so an item without files gets an empty list and not null.
    nlohmann::json fields = nlohmann::json::array();
    for (const ExportFile& file : files)
        fields.push_back(nlohmann::json{
            {"title", file.file_name}, {"id", file.document_id}, {"value", nlohmann::json{{"file", file_value(file)}}}});
    nlohmann::json item = {
        {"uuid", "item-" + std::string(title)},
        {"state", "active"},
        {"categoryUuid", "001"},
        {"overview", {{"title", title}}},
        {"details", {{"sections", nlohmann::json::array({nlohmann::json{{"title", "Files"}, {"fields", fields}}})}}},
    };
    // A merge patch joins objects key by key, replaces arrays whole and removes keys set to null.
    // Details with "sections": [] therefore drop the "Files" section, and `more` comes last, so it
    // wins over both.
    item["details"].merge_patch(details);
    item.merge_patch(more);
    return item;
}

std::string export_data(const nlohmann::json& items)
{
    const nlohmann::json vault = {{"items", items}};
    // json::array spells out the one-element list, because a single value in braces can be taken
    // as the value itself.
    const nlohmann::json account = {{"vaults", nlohmann::json::array({vault})}};
    return nlohmann::json{{"accounts", nlohmann::json::array({account})}}.dump();
}

void write_export(const std::filesystem::path& path, const nlohmann::json& items, const std::vector<ExportFile>& files)
{
    std::vector<ZipMember> members = {{"export.data", export_data(items)}};
    // Id "abc" and name "note.txt" give "files/abc__note.txt".
    for (const ExportFile& file : files)
        members.push_back({"files/" + file.document_id + "__" + file.file_name, file.bytes});
    write_zip(path, members);
}

}  // namespace tarnwick::testing
