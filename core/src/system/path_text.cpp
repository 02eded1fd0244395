/*
 * Turns path bytes into text fit for display. The lossy form walks the bytes one UTF-8 step at a
 * time and cannot be turned back into the path, while the quoted form hands the raw bytes to the
 * byte quoter.
 */
#include "system/path_text.hpp"

#include <fmt/format.h>

#include "text/quoted_text.hpp"
#include "util/utf8.hpp"

namespace tarnwick::system {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace

std::string lossy_text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const kdbxmill::Utf8Step step = kdbxmill::utf8_step(bytes, at);
        if (step.valid)
            out.append(bytes.substr(at, step.length));
        else
            out.append(replacement_character);
        // Moves past valid and ill-formed steps alike; each ill-formed step has by then become one
        // replacement character, whatever its length.
        at += step.length;
    }
    return out;
}

std::string quoted_path(const std::filesystem::path& path)
{
    return text::quoted_bytes(path.native());
}

}  // namespace tarnwick::system
