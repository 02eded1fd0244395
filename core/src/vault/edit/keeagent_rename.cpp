/*
 * Renames one attachment reference inside a settings document held as raw bytes. The leading bytes
 * decide the encoding, the document is decoded to UTF-8 text, checked for naming the old
 * attachment, edited at one place and encoded again. The Encoding value found first is handed to
 * both conversions, so mark, unit width and byte order come out as they went in. Input that cannot
 * be decoded or does not qualify ends in nullopt before anything is edited.
 */
#include "vault/edit/keeagent_rename.hpp"

#include <string>

#include "util/utf8.hpp"

namespace tarnwick::vault {
namespace {

// The order of the values matters: encode uses them as row indexes into its table of marks.
enum class Encoding { Utf8, Utf8Marked, Utf16Le, Utf16LeMarked, Utf16BeMarked };

Encoding encoding_of(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return Encoding::Utf16BeMarked;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return Encoding::Utf16LeMarked;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return Encoding::Utf8Marked;
    // Without a mark, a zero second byte means UTF-16LE, as in 3C 00 for "<". The marks are tested
    // first, and input of fewer than two bytes matches no test and counts as UTF-8.
    if (bytes.size() >= 2 && bytes[1] == 0)
        return Encoding::Utf16Le;
    return Encoding::Utf8;
}

std::size_t mark_length(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return 0;
    case Encoding::Utf16Le: return 0;
    case Encoding::Utf8Marked: return 3;
    case Encoding::Utf16LeMarked: return 2;
    case Encoding::Utf16BeMarked: return 2;
    }
    return 0;
}

bool is_utf16(Encoding encoding)
{
    return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16LeMarked || encoding == Encoding::Utf16BeMarked;
}

// Refuses an odd byte count and unpaired surrogates instead of substituting characters, because
// the whole text is written back later and a substitution would alter parts the rename must keep.
std::optional<std::string> decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const auto unit = [&](std::size_t i) -> char32_t {
        return big_endian ? char32_t(bytes[i] << 8 | bytes[i + 1]) : char32_t(bytes[i + 1] << 8 | bytes[i]);
    };
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t code = unit(i);
        if (code >= 0xDC00 && code <= 0xDFFF)
            return std::nullopt;
        if (code >= 0xD800 && code <= 0xDBFF) {
            // The low surrogate occupies bytes i + 2 and i + 3, so both must exist before it is
            // read.
            if (i + 3 >= bytes.size())
                return std::nullopt;
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of 2 below skips the low half, which the next round would
            // otherwise refuse.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        kdbxmill::utf8_append(text, code);
    }
    return text;
}

std::optional<std::string> decode(std::span<const std::uint8_t> bytes, Encoding encoding)
{
    // The encoding must come from encoding_of on these same bytes: it reports a mark only when all
    // its bytes are present, which keeps this offset within the span.
    const auto body = bytes.subspan(mark_length(encoding));
    if (is_utf16(encoding))
        return decode_utf16(body, encoding == Encoding::Utf16BeMarked);
    std::string text(reinterpret_cast<const char*>(body.data()), body.size());
    if (!kdbxmill::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

void push_unit(std::vector<std::uint8_t>& out, char32_t unit, bool big_endian)
{
    const auto high = static_cast<std::uint8_t>(unit >> 8);
    const auto low = static_cast<std::uint8_t>(unit & 0xFF);
    out.push_back(big_endian ? high : low);
    out.push_back(big_endian ? low : high);
}

std::vector<std::uint8_t> encode(std::string_view text, Encoding encoding)
{
    // One row per Encoding value, in the enum's order. Shorter marks are padded with zeros, and
    // mark_length limits how much of a row is copied.
    static constexpr std::uint8_t marks[][3] = {{}, {0xEF, 0xBB, 0xBF}, {}, {0xFF, 0xFE}, {0xFE, 0xFF}};
    const auto* mark = marks[static_cast<int>(encoding)];
    std::vector<std::uint8_t> out(mark, mark + mark_length(encoding));
    if (!is_utf16(encoding)) {
        out.insert(out.end(), text.begin(), text.end());
        return out;
    }
    const bool big_endian = encoding == Encoding::Utf16BeMarked;
    for (std::size_t at = 0; at < text.size();) {
        // The loop has no step of its own and relies on utf8_decode to advance the position. Text
        // from decode is already valid, so the replacement character can only come from the new
        // name.
        const char32_t code = kdbxmill::utf8_decode(text, at).value_or(U'\uFFFD');
        if (code < 0x10000) {
            push_unit(out, code, big_endian);
        } else {
            // The reverse of the sum in decode_utf16: 0x1F600 less 0x10000 is 0xF600, whose upper
            // bits give D83D and lower ten bits DE00.
            push_unit(out, 0xD800 + ((code - 0x10000) >> 10), big_endian);
            push_unit(out, 0xDC00 + ((code - 0x10000) & 0x3FF), big_endian);
        }
    }
    return out;
}

// The text between the first open tag and the first closing tag after it.
std::optional<std::pair<std::size_t, std::size_t>> element_text(std::string_view text, std::string_view tag)
{
    // Only the bare tag matches, not one with attributes or spaces. The offsets returned leave
    // both tags out, so an empty element gives two equal offsets.
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t begin = start + open.size();
    const std::size_t end = text.find(close, begin);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::pair{begin, end};
}

// The five predefined entities and character references; anything else stays as written.
std::string decode_entities(std::string_view text)
{
    static constexpr std::pair<std::string_view, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        // A single pass: the position moves past the whole entity and the output is not scanned
        // again, so "&amp;lt;" becomes "&lt;" and not "<".
        for (const auto& [entity, character] : named)
            if (text.substr(at, entity.size()) == entity) {
                out.push_back(character);
                at += entity.size();
                replaced = true;
                break;
            }
        if (!replaced && text.substr(at, 2) == "&#") {
            const std::size_t end = text.find(';', at);
            const bool hex = at + 2 < text.size() && (text[at + 2] == 'x' || text[at + 2] == 'X');
            // For "&#x41;" the digits are "41", parsed in base 16 to give "A". Without a semicolon
            // the digits stay empty and the reference is copied as written.
            const std::string digits(text.substr(at + (hex ? 3 : 2), end == std::string_view::npos ? 0 : end - at - (hex ? 3 : 2)));
            char* parsed_end = nullptr;
            const unsigned long code = digits.empty() ? 0 : std::strtoul(digits.c_str(), &parsed_end, hex ? 16 : 10);
            // The digits must be known to be non-empty before parsed_end is read, since it is
            // still null otherwise. A stray character, zero or a value above 0x10FFFF leaves the
            // reference unreplaced.
            if (end != std::string_view::npos && !digits.empty() && *parsed_end == '\0' && code > 0 && code <= 0x10FFFF) {
                kdbxmill::utf8_append(out, static_cast<char32_t>(code));
                at = end + 1;
                replaced = true;
            }
        }
        if (!replaced)
            out.push_back(text[at++]);
    }
    return out;
}

// Keeps a name containing markup characters from breaking the element it is put into;
// decode_entities turns the result back into the same name.
std::string escape(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// The settings name this attachment as the key's: EntrySettings present, the key not read from
// a file, and the attachment name (entities decoded) exactly the old name.
bool names_key_attachment(std::string_view text, std::string_view old_name)
{
    // Searched without the closing bracket, so a root tag carrying attributes is found too.
    if (text.find("<EntrySettings") == std::string_view::npos)
        return false;
    // A missing SelectedType does not refuse the rename; only the exact text "file" does.
    if (const auto type = element_text(text, "SelectedType"))
        if (decode_entities(text.substr(type->first, type->second - type->first)) == "file")
            return false;
    const auto name = element_text(text, "AttachmentName");
    return name && decode_entities(text.substr(name->first, name->second - name->first)) == old_name;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> rename_in_keeagent_settings(std::span<const std::uint8_t> settings,
                                                                     std::string_view old_name,
                                                                     std::string_view new_name)
{
    const Encoding encoding = encoding_of(settings);
    std::optional<std::string> text = decode(settings, encoding);
    if (!text || !names_key_attachment(*text, old_name))
        return std::nullopt;
    // Dereferenced without a test because names_key_attachment has just found this element in the
    // same, unchanged text.
    const auto [begin, end] = *element_text(*text, "AttachmentName");
    text->replace(begin, end - begin, escape(new_name));
    return encode(*text, encoding);
}

}  // namespace tarnwick::vault
