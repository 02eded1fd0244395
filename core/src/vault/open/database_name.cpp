/*
 * Turns the text a user typed into the stem of a file name, or answers the first reason it cannot
 * be one. The text is narrowed step by step as views of the caller's buffer, so the answer is
 * valid only as long as that buffer. Trimming and dropping the extension come first, so that the
 * length, dot and character tests judge exactly what would be returned.
 */
#include "vault/open/database_name.hpp"

#include <cstdint>

#include "text/unicode/trim.hpp"
#include "util/utf8.hpp"

namespace tarnwick::vault {

namespace {

constexpr std::size_t longest_name = 100;  // characters
constexpr std::string_view file_extension = ".kdbx";
constexpr std::string_view forbidden = "/\\:*?\"<>|";

kdbxmill::Result<std::string_view, VaultError> bad_name(const char* reason)
{
    return kdbxmill::fail(VaultError{VaultError::BadName{reason}});
}

bool ends_with_extension(std::string_view name)
{
    // Without this test the subtraction below would wrap round for a name shorter than the
    // extension.
    if (name.size() < file_extension.size())
        return false;
    const std::string_view tail = name.substr(name.size() - file_extension.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        // Folds ASCII letters only, independent of the locale: "Work.KDBX" matches.
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
        if (c != file_extension[i])
            return false;
    }
    return true;
}

// The UTF-8 sequences one by one; a broken one counts as one character.
template <class Visit>
void each_character(std::string_view text, Visit&& visit)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = kdbxmill::utf8_step(text, at).length;
        visit(text.substr(at, length));
        at += length;
    }
}

// Controls (C0, DEL, C1) and the characters file names on some system cannot hold.
bool unfit_for_file_name(std::string_view character)
{
    const auto lead = static_cast<std::uint8_t>(character[0]);
    if (character.size() == 1)
        return lead < 0x20 || lead == 0x7F || forbidden.find(character[0]) != std::string_view::npos;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the second byte tells a C1 control from,
    // say, U+00A9 (C2 A9).
    return character.size() == 2 && lead == 0xC2 && static_cast<std::uint8_t>(character[1]) <= 0x9F;
}

}  // namespace

kdbxmill::Result<std::string_view, VaultError> check_database_name(std::string_view given)
{
    std::string_view name = unicode::trim_white_space(given);
    if (name.empty())
        return bad_name("it is empty");
    if (ends_with_extension(name)) {
        // "Home .kdbx" becomes "Home". Only one extension goes: "a.kdbx.kdbx" gives "a.kdbx".
        name = unicode::trim_white_space_end(name.substr(0, name.size() - file_extension.size()));
        if (name.empty())
            return bad_name("it is empty");
    }
    std::size_t characters = 0;
    bool unfit = false;
    each_character(name, [&](std::string_view character) {
        ++characters;
        // Remembered rather than answered at once, because length and a leading dot are reported
        // before it.
        unfit = unfit || unfit_for_file_name(character);
    });
    if (characters > longest_name)
        return bad_name("it is too long");
    if (name.front() == '.')
        return bad_name("it starts with a dot");
    if (unfit)
        return bad_name("it has a character a file name cannot");
    return name;
}

}  // namespace tarnwick::vault
