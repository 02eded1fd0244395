/*
 * Appends the whole XML document to one string: the attachment pool first, then the root group
 * with the 50 groups and their entries inside it. export_xml drives the nesting and add_version
 * writes one state of an entry, through add_string for the fields. The values repeat the formulas
 * of fill_entry and build_database by hand, so a change on one side has to be made on the other
 * too.
 */
#pragma once
// The benchmark database of bench_database.hpp as the XML export another program imports: the
// same groups, entries, fields, history versions and attachments, in the text forms of a
// KDBX 3.1 document (times as text, protected values marked for memory protection only,
// attachments in the `Meta` pool).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "util/base64.hpp"

namespace kdbxmill::bench {

namespace detail {

// The same arguments give the same id in each run. The kind, 1 for groups and 2 for entries, keeps
// group 5 and entry 5 apart; n sits low byte first in the last four bytes, so 300 ends in 2C 01 00
// 00.
inline std::string uuid_of(std::uint32_t kind, std::uint32_t n)
{
    std::uint8_t bytes[16] = {};
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(kind >> (8 * i));
        bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    bytes[6] = 0x40;  // a version 4 UUID, as other programs draw them
    bytes[8] = 0x80;
    return base64_encode(bytes);
}

inline void add_string(std::string& out, const char* key, const std::string& value, bool protect)
{
    out += "<String><Key>";
    out += key;
    out += protect ? "</Key><Value ProtectInMemory=\"True\">" : "</Key><Value>";
    // Escaping these two is enough for the element text written here; the key goes out as it is,
    // so it must hold no markup.
    for (const char c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    out += "</Value></String>";
}

// Leaves the Entry element open so that the caller can nest a History in it; the caller must write
// the closing tag.
inline void add_version(std::string& out, int n, int version, bool with_attachment)
{
    const std::string tag = std::to_string(n) + "." + std::to_string(version);
    // The version plays no part in the id: a history version carries the UUID of its entry.
    out += "<Entry><UUID>" + uuid_of(2, static_cast<std::uint32_t>(n)) + "</UUID><IconID>0</IconID>";
    out += "<Tags>bench;group" + std::to_string(n % 50) + "</Tags><Times>";
    // The zero before the day is fixed text, so version must not go above 8.
    const std::string time = "2024-01-0" + std::to_string(1 + version) + "T10:00:00Z";
    for (const char* name : {"CreationTime", "LastModificationTime", "LastAccessTime", "ExpiryTime"})
        out += std::string("<") + name + ">" + time + "</" + name + ">";
    out += "<Expires>False</Expires><UsageCount>0</UsageCount><LocationChanged>" + time + "</LocationChanged></Times>";
    add_string(out, "Title", "Entry " + std::to_string(n), false);
    add_string(out, "UserName", "user" + std::to_string(n) + "@example.com", false);
    add_string(out, "Password", "pw-" + tag + "-Kx9!qZ", true);
    add_string(out, "URL", "https://site" + std::to_string(n) + ".example/login", false);
    add_string(out, "Notes", "Notes of entry " + tag + "\nsecond line", false);
    add_string(out, "Security question", "answer " + tag, true);
    add_string(out, "Account number", "NL00BANK" + tag, false);
    // The reference is the pool's ID for this entry: n = 300 names file300.bin and points to 3. It
    // holds only for multiples of 100.
    if (with_attachment)
        out += "<Binary><Key>file" + std::to_string(n) + ".bin</Key><Value Ref=\"" + std::to_string(n / 100) + "\"/></Binary>";
    out += "<AutoType><Enabled>True</Enabled><DataTransferObfuscation>0</DataTransferObfuscation></AutoType>";
}

}  // namespace detail

// The export: history versions oldest first, as files keep them.
inline std::string export_xml()
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<KeePassFile><Meta>"
                      "<Generator>database_bench</Generator><DatabaseName>Bench</DatabaseName><Binaries>";
    for (int n = 0; n < entry_count; n += 100) {
        std::vector<std::uint8_t> attachment(16 * 1024);
        for (std::size_t i = 0; i < attachment.size(); ++i)
            attachment[i] = static_cast<std::uint8_t>((i * 131 + static_cast<std::size_t>(n)) % 251);
        out += "<Binary ID=\"" + std::to_string(n / 100) + "\" Compressed=\"False\">" + base64_encode(attachment) + "</Binary>";
    }
    out += "</Binaries></Meta><Root><Group><UUID>" + detail::uuid_of(1, 0) + "</UUID><Name>Root</Name>";
    for (int g = 0; g < 50; ++g) {
        // Number 0 of this kind is the root group's, hence g + 1.
        out += "<Group><UUID>" + detail::uuid_of(1, static_cast<std::uint32_t>(g + 1)) + "</UUID><Name>Group " +
               std::to_string(g) + "</Name>";
        // Picks the entries with n % 50 == g, the same share build_database deals out: group 7
        // gets 7, 57 and so on up to 9957.
        for (int n = g; n < entry_count; n += 50) {
            detail::add_version(out, n, 0, n % 100 == 0);
            out += "<History>";
            for (int version = 3; version >= 1; --version) {
                detail::add_version(out, n, version, false);
                out += "</Entry>";
            }
            out += "</History></Entry>";
        }
        out += "</Group>";
    }
    out += "</Group></Root></KeePassFile>\n";
    return out;
}

}  // namespace kdbxmill::bench
