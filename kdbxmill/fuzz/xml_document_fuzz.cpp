// Any bytes as the XML document of a database, read through the plain inner stream: the reader
// gives a database or an error, never a crash, and a database it gives writes out into a
// document that reads back, with the same number of groups, entries and attachments.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/crypto/cipher.hpp"
#include "format/xml_db/parse_document.hpp"
#include "format/xml_db/write_document.hpp"
#include "util/panic.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kdbxmill;
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    const std::uint8_t stream_key[1] = {0};
    auto reader = inner_cipher_from_config(InnerCipherConfig::Plain, stream_key);
    const auto db = xml_db::xml_parse_document(xml, {}, *reader);
    if (!db) {
        (void)db.error().message();
        return 0;
    }
    auto writer = inner_cipher_from_config(InnerCipherConfig::Plain, stream_key);
    auto dump = xml_db::xml_write_document(*db, *writer);
    if (!dump) {
        // Only a tree too deep for the reader with the elements the writer always adds.
        if (dump.error().kind != xml_db::XmlDumpError::Kind::TooDeep)
            panic("a database read from a document could not be written");
        return 0;
    }
    std::vector<AttachmentData> binaries;
    for (const AttachmentData* binary : dump->binaries)
        binaries.push_back(binary->clone());
    auto again_reader = inner_cipher_from_config(InnerCipherConfig::Plain, stream_key);
    const SecretBytes written = std::move(*dump).joined();
    const auto again = xml_db::xml_parse_document(written.view(), std::move(binaries), *again_reader);
    if (!again)
        panic("a written document does not read back");
    if (again->groups.size() != db->groups.size() || again->entries.size() != db->entries.size() ||
        again->attachments.size() != db->attachments.size())
        panic("a written document reads back with other items");
    return 0;
}
