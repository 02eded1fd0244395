#include "text/unicode/lowercase.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include <unicode/ucasemap.h>

#include "util/panic.hpp"

namespace tarnwick::unicode {
namespace {

const UCaseMap* root_case_map()
{
    // Opened once and kept for the life of the process; a const map is safe to share between
    // threads.
    static const UCaseMap* const map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* opened = ucasemap_open("", 0, &status);
        if (U_FAILURE(status) || opened == nullptr)
            kdbxmill::panic("cannot open the root locale's case map");
        return opened;
    }();
    return map;
}

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Writes the lowercased text into dest when it fits the capacity and returns its length either
// way. ASCII text, the common case, skips ICU: in the root locale its mapping is A-Z to a-z
// alone, with no context rule touching an ASCII letter.
std::size_t lower_into(std::string_view text, char* dest, std::size_t capacity)
{
    if (is_ascii(text)) {
        if (capacity >= text.size())
            std::transform(text.begin(), text.end(), dest,
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; });
        return text.size();
    }
    if (text.size() > INT32_MAX)
        kdbxmill::panic("text too long for the case mapping");
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        ucasemap_utf8ToLower(root_case_map(), dest, static_cast<std::int32_t>(std::min<std::size_t>(capacity, INT32_MAX)),
                             text.data(), static_cast<std::int32_t>(text.size()), &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
        kdbxmill::panic("the case mapping failed");
    return static_cast<std::size_t>(length);
}

}  // namespace

std::string to_lower(std::string_view text)
{
    std::string lowered(text.size(), '\0');
    std::size_t length = lower_into(text, lowered.data(), lowered.size());
    if (length > lowered.size()) {
        lowered.resize(length);
        length = lower_into(text, lowered.data(), lowered.size());
    }
    lowered.resize(length);
    return lowered;
}

void append_lower(std::string_view text, kdbxmill::SecretBytes& out)
{
    // The result is rarely longer than the text; when it is, the second pass has room for it.
    std::size_t wanted = text.size();
    for (;;) {
        if (out.capacity() - out.size() < wanted)
            out.reserve(std::max(out.size() + wanted, 2 * out.capacity()));
        const auto room = out.spare();
        const std::size_t length = lower_into(text, reinterpret_cast<char*>(room.data()), room.size());
        if (length <= room.size()) {
            out.commit(length);
            return;
        }
        wanted = length;
    }
}

}  // namespace tarnwick::unicode
