#include "format/keys/key_file.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>

#include <expat.h>

#include "format/crypto/digest.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"
#include "util/wiping_alloc.hpp"

namespace kdbxmill {

namespace {

// The whole key file is secret, element names included (any XML file may serve as a key), so
// the scan keeps no names: only where the open elements stand against the two paths it reads.
enum class Place : std::uint8_t { Outside, KeyFile, Meta, Version, Key, Data, Elsewhere };

Place child_place(Place parent, std::string_view name)
{
    struct Step {
        Place parent;
        std::string_view name;
        Place child;
    };
    static constexpr std::array<Step, 5> steps{{
        {Place::Outside, "KeyFile", Place::KeyFile},
        {Place::KeyFile, "Meta", Place::Meta},
        {Place::Meta, "Version", Place::Version},
        {Place::KeyFile, "Key", Place::Key},
        {Place::Key, "Data", Place::Data},
    }};
    for (const auto& step : steps)
        if (step.parent == parent && step.name == name)
            return step.child;
    return Place::Elsewhere;
}

// What a pull reader would see: a text run ends at every other event (tags, comments, CDATA,
// references, declarations), and only the last run inside Version or Data counts.
struct KeyFileScan {
    std::span<const std::uint8_t> contents;
    XML_Parser parser = nullptr;
    std::vector<Place> open;  // a Place per open element, never a name
    bool in_cdata = false;
    bool in_run = false;
    SecretBytes run;
    std::optional<SecretBytes> version;
    std::optional<SecretBytes> data;

    Place here() const { return open.empty() ? Place::Outside : open.back(); }

    void end_run()
    {
        if (!in_run)
            return;
        in_run = false;
        if (here() == Place::Version)
            version = std::move(run);
        else if (here() == Place::Data)
            data = std::move(run);  // an earlier data text is wiped as it is replaced
        run.clear();
    }

    void text(const char* chars, int length)
    {
        if (in_cdata)
            return;
        // Character and entity references arrive as text; they are skipped and end the run.
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        if (at >= 0 && static_cast<std::size_t>(at) < contents.size() && contents[at] == '&') {
            end_run();
            return;
        }
        if (!in_run) {
            in_run = true;
            run.clear();
        }
        run.extend(std::string_view(chars, static_cast<std::size_t>(length)));
    }
};

KeyFileScan& scan_of(void* user) { return *static_cast<KeyFileScan*>(user); }

void on_start(void* user, const XML_Char* name, const XML_Char**)
{
    auto& scan = scan_of(user);
    scan.end_run();
    scan.open.push_back(child_place(scan.here(), name));
}

void on_end(void* user, const XML_Char*)
{
    auto& scan = scan_of(user);
    scan.end_run();
    if (!scan.open.empty())
        scan.open.pop_back();
}

void on_text(void* user, const XML_Char* chars, int length) { scan_of(user).text(chars, length); }
void on_cdata_start(void* user)
{
    scan_of(user).end_run();
    scan_of(user).in_cdata = true;
}
void on_cdata_end(void* user) { scan_of(user).in_cdata = false; }
void on_other(void* user, const XML_Char*, int) { scan_of(user).end_run(); }
void on_comment(void* user, const XML_Char*) { scan_of(user).end_run(); }

// The data text found inside KeyFile/Key/Data with the version text beside it, or nothing when
// the file is not XML (any rejection by the parser) or holds no data.
bool scan_xml(KeyFileScan& scan)
{
    static const XML_Memory_Handling_Suite wiping{wiping_malloc, wiping_realloc, wiping_free};
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &wiping, nullptr);
    if (parser == nullptr)
        return false;
    scan.parser = parser;
    XML_SetUserData(parser, &scan);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
    XML_SetCommentHandler(parser, on_comment);
    // Everything else (declarations, processing instructions, unexpanded entity references)
    // ends a text run like any event.
    XML_SetDefaultHandler(parser, on_other);

    bool ok = true;
    constexpr std::size_t chunk = INT_MAX / 2;
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(chunk, scan.contents.size() - at);
        const bool last = at + n == scan.contents.size();
        ok = XML_Parse(parser, reinterpret_cast<const char*>(scan.contents.data() + at), static_cast<int>(n),
                       last) == XML_STATUS_OK;
        at += n;
    } while (ok && at < scan.contents.size());
    XML_ParserFree(parser);
    scan.end_run();
    return ok && scan.data.has_value();
}

// Version 2.0 data: hex digits, possibly grouped and wrapped.
std::optional<SecretBytes> decode_hex_data(std::string_view text)
{
    SecretBytes digits;
    for (const char c : trim_white_space(text))
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
            digits.push_back(static_cast<std::uint8_t>(c));
    if (digits.size() % 2 != 0)
        return std::nullopt;
    SecretBytes decoded;
    decoded.resize(digits.size() / 2);
    if (!hex_decode_into(digits.view(), decoded.span()))
        return std::nullopt;
    return decoded;
}

SecretBytes xml_element(SecretBytes data, const std::optional<SecretBytes>& version)
{
    const bool hex_form = version && version->view() == "2.0";
    auto decoded = hex_form ? decode_hex_data(data.view()) : [&]() -> std::optional<SecretBytes> {
        auto bytes = base64_decode_secret(data.view());
        return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
    }();
    // On failure the data text's own bytes are the element.
    return decoded ? std::move(*decoded) : std::move(data);
}

SecretBytes raw_element(std::span<const std::uint8_t> contents)
{
    if (contents.size() == 64) {
        SecretBytes decoded;
        decoded.resize(32);
        const std::string_view text(reinterpret_cast<const char*>(contents.data()), contents.size());
        if (hex_decode_into(text, decoded.span()))
            return decoded;
    }
    if (contents.size() == 32)
        return SecretBytes(contents);
    const SecretKey32 hashed = sha256_slices({contents});
    return SecretBytes(hashed.span());
}

}  // namespace

SecretBytes key_file_element(std::span<const std::uint8_t> contents)
{
    KeyFileScan scan;
    scan.contents = contents;
    if (scan_xml(scan))
        return xml_element(std::move(*scan.data), scan.version);
    return raw_element(contents);
}

}  // namespace kdbxmill
