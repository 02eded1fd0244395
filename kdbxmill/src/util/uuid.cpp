/*
 * Builds, draws, prints and parses 16-byte ids. Bytes are kept in text order, so to_string and
 * parse walk them from first to last without swapping any. new_v4 wraps random_v4 for callers that
 * cannot handle a failing random source.
 */
#include "util/uuid.hpp"

#include <algorithm>

#include "util/base64.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

Uuid Uuid::from_bytes(std::span<const std::uint8_t, 16> raw)
{
    Uuid id;
    std::copy(raw.begin(), raw.end(), id.bytes.begin());
    return id;
}

Result<Uuid, std::string> Uuid::random_v4(RandomSource& random)
{
    Uuid id;
    TRY(random.fill(id.bytes));
    // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 become binary
    // 10: two bytes of ff turn into 4f and bf.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
    return id;
}

Uuid Uuid::new_v4()
{
    OsRandom random;
    auto id = random_v4(random);
    if (!id)
        panic(fmt::format("cannot draw a random UUID: {}", id.error()));
    return *id;
}

bool Uuid::is_nil() const
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string Uuid::to_string() const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // Both wrappers must hold the 36-character form (36 + 2 and 9 + 36), so 32 bare digits in
    // braces are refused.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    else if (text.size() == 45 && text.starts_with("urn:uuid:"))
        text = text.substr(9);
    char digits[32];
    if (text.size() == 36) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
            // Refuses a missing hyphen and a misplaced one alike, which leaves exactly 32
            // characters for `digits`.
            if (hyphen_place != (text[i] == '-'))
                return std::nullopt;
            if (!hyphen_place)
                digits[n++] = text[i];
        }
    } else if (text.size() == 32) {
        std::copy(text.begin(), text.end(), digits);
    } else {
        return std::nullopt;
    }
    Uuid id;
    if (!hex_decode_into(std::string_view(digits, 32), id.bytes))
        return std::nullopt;
    return id;
}

}  // namespace kdbxmill
