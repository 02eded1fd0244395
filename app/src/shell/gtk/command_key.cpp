/*
 * Draws the random text a page must present with its calls and checks a presented one against it,
 * passing a failed random draw on to the caller as an error.
 */
#include "shell/gtk/command_key.hpp"

#include "util/panic.hpp"
#include "util/random.hpp"

namespace tarnwick::app::gtk {

namespace {
constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() % 4 != 0)
        kdbxmill::panic("Z85 takes whole groups of four bytes");
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char group[5];
        // The digits come out lowest first, so the group fills from its end: bytes 00 00 00 56
        // (hex) make 86, which gives "00011". Five digits suffice, as 85^5 exceeds 2^32.
        for (int k = 4; k >= 0; --k) {
            group[k] = z85_alphabet[value % 85];
            value /= 85;
        }
        text.append(group, 5);
    }
    return text;
}

kdbxmill::Result<std::string, std::string> draw_command_key()
{
    std::array<std::uint8_t, 16> bytes{};
    TRY(kdbxmill::os_random_fill(bytes));
    return z85_encode(bytes);
}

bool same_key(std::string_view a, std::string_view b)
{
    // Texts of unequal length are told apart at once; the loop below needs equal lengths to index
    // both.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace tarnwick::app::gtk
