/*
 * Looks up embedded files in a table defined elsewhere and unpacks them on request. Lookups return
 * pointers into that table, so nothing is copied until decompress builds a new vector.
 */
#include "ui_assets.hpp"

#include <brotli/decode.h>

namespace tarnwick::ui_assets {

extern const Asset asset_table[];
extern const std::size_t asset_count;
extern const std::string_view loader_script_digest;
extern const std::string_view index_inline_digest;

std::span<const Asset> all()
{
    return {asset_table, asset_count};
}

const Asset* find(std::string_view path)
{
    // Table paths start with a slash, which is skipped here to match "index.html". The empty test
    // comes first because front() needs a character.
    if (path.empty() || path.front() != '/') {
        for (const Asset& a : all())
            if (a.path.substr(1) == path)
                return &a;
        return nullptr;
    }
    for (const Asset& a : all())
        if (a.path == path)
            return &a;
    return nullptr;
}

std::optional<std::vector<unsigned char>> decompress(const Asset& asset)
{
    std::vector<unsigned char> out(asset.size);
    // Passed in as the room available, it comes back as the bytes written, so a short stream is
    // caught too.
    std::size_t out_size = out.size();
    auto in = asset.compressed();
    // One byte of room more than recorded would still fit a stream that is too long; the exact
    // size check below refuses it.
    if (BrotliDecoderDecompress(in.size(), in.data(), &out_size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != asset.size)
        return std::nullopt;
    return out;
}

std::string_view loader_digest()
{
    return loader_script_digest;
}

std::vector<std::string_view> inline_script_digests(std::string_view path)
{
    // Going through find lets both spellings of the path match.
    const Asset* a = find(path);
    if (a && a->path == "/index.html")
        return {index_inline_digest};
    return {};
}

} // namespace tarnwick::ui_assets
