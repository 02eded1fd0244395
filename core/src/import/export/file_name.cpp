/*
 * Builds a usable name in one pass over the characters, then trims it, shortens it and, if nothing
 * is left, takes the fallback.
 */
#include "import/export/file_name.hpp"

#include "util/utf8.hpp"

namespace tarnwick::imports {
namespace {

constexpr std::size_t max_name_bytes = 255;

bool replaced(char32_t code_point)
{
    return code_point == U'/' || code_point == U'\\' || code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
}

}  // namespace

std::string sanitize_file_name(std::string_view name, std::string_view fallback)
{
    std::string cleaned;
    cleaned.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> code_point = kdbxmill::utf8_decode(name, at);
        // Replacing comes before trimming, so a tab at the end stays as "_"; bytes that do not
        // decode are copied as they are.
        if (code_point && replaced(*code_point))
            cleaned.push_back('_');
        else
            cleaned.append(name.substr(start, at - start));
    }
    std::string result(kdbxmill::trim_white_space(cleaned));
    if (result.size() > max_name_bytes) {
        std::size_t cut = max_name_bytes;
        // Bytes 10xxxxxx continue a character: with a three-byte one at 254 to 256 the cut moves
        // from 255 to 254.
        while (cut > 0 && (static_cast<unsigned char>(result[cut]) & 0xC0) == 0x80)
            --cut;
        result.resize(cut);
    }
    if (result.empty())
        return std::string(fallback);
    return result;
}

}  // namespace tarnwick::imports
