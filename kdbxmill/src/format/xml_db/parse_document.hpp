#pragma once
// The reader of the whole XML document inside a KDBX payload. It reads the document into its
// records first (nothing decrypted yet), then builds the model from them in one pass: the
// attachment pool, the icon pool, Meta, the deletion records, the tree, and the users of pooled
// items. The inner stream is consumed in a fixed order: the protected binaries of `Meta` in
// document order, wherever `Meta` stands, then the tree's values depth first in document order.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/types/database.hpp"
#include "format/crypto/cipher.hpp"
#include "format/compression/compression.hpp"
#include "format/xml_db/xml_read_error.hpp"
#include "format/xml_db/xml_value_error.hpp"

namespace kdbxmill::xml_db {

struct KeePassFile;  // format/xml_db/document.hpp

// A fault of reading the document into records (reported by the opener as "Error parsing XML
// inside KDBX: {}"), or of turning the records into the model ("Error unprotecting entry: {}").
// Every reading fault is found before any conversion starts.
struct XmlParseError {
    std::variant<XmlReadError, XmlValueError> cause;

    bool is_read_error() const { return std::holds_alternative<XmlReadError>(cause); }
    // The inner text, without the opener's frame.
    std::string message() const;
};

// inner_binaries are the attachments of the KDBX 4 inner header in header order (empty for
// KDBX 3.1); they are taken over as attachments 0, 1, 2, … The database comes with a placeholder
// configuration that the opener replaces. The binaries of `Meta` may inflate to the whole of
// GZipCompression::max_inflated_size.
Result<Database, XmlParseError> xml_parse_document(std::string_view xml, std::vector<AttachmentData> inner_binaries,
                                                   Cipher& inner_cipher);

// The two stages apart, so that a caller can release the document's text between them.
Result<KeePassFile, XmlReadError> xml_read_document(std::string_view xml);
// The text as a payload reader delivers it, never whole in memory. A fault of the source shows
// here as a document cut short; the caller asks the source (finish()) before trusting either
// answer.
Result<KeePassFile, XmlReadError> xml_read_document(PayloadReader& xml);
// The compressed binaries of `Meta` inflate to at most `inflation_allowance` bytes together: what
// the open has left of GZipCompression::max_inflated_size once the payload is inflated.
Result<Database, XmlValueError> xml_document_to_database(KeePassFile&& file, std::vector<AttachmentData> inner_binaries,
                                                         Cipher& inner_cipher, std::uint64_t inflation_allowance);

}  // namespace kdbxmill::xml_db
