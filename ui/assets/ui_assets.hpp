#pragma once
// The page's nine files as the executable carries them: brotli-compressed, by path, with the
// script digests the content-security policy admits. Built from the final files at build time.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::ui_assets {

struct Asset {
    std::string_view path;         // "/index.html"
    std::string_view content_type; // what it is served as
    const unsigned char* begin;    // compressed bytes
    const unsigned char* end;
    std::size_t size; // bytes served

    std::span<const unsigned char> compressed() const { return {begin, static_cast<std::size_t>(end - begin)}; }
};

std::span<const Asset> all();
// The file of that path; "index.html" and "/index.html" name the same file.
const Asset* find(std::string_view path);
// The served bytes; none when the stream does not decompress to the recorded size.
std::optional<std::vector<unsigned char>> decompress(const Asset& asset);

// 'sha256-<base64>' of the loader script: admitted on every page.
std::string_view loader_digest();
// The digests of one page's inline scripts (index.html has exactly one, its start script).
std::vector<std::string_view> inline_script_digests(std::string_view path);

} // namespace tarnwick::ui_assets
