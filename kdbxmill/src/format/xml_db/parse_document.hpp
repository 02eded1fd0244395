#pragma once
// The reader of the whole XML document inside a KDBX payload. Its outcome is that of reading the
// document into its records first (nothing decrypted yet) and building the model from them after,
// in one pass: the attachment pool, the icon pool, Meta, the deletion records, the tree, and the
// users of pooled items. The inner stream is consumed in a fixed order: the protected binaries of
// `Meta` in document order, wherever `Meta` stands, then the tree's values depth first in
// document order.
//
// An open does not hold the records of the whole document (xml_read_database): with `Meta` read
// before `Root`, as writers place it, each entry goes into the model as soon as its element has
// been read whole, and its record is dropped. The outcome is the same, faults included: the
// conversion's faults are held back until the reading has ended without one.

#include <memory>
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
struct MetaElement;  // format/xml_db/meta.hpp

// A fault of reading the document into records (reported by the opener as "Error parsing XML
// inside KDBX: {}"), or of turning the records into the model ("Error unprotecting entry: {}").
// A reading fault wins over every fault of the conversion.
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

// The document read and the model built while it is read. A document whose `Root` comes before
// its `Meta` (whose pools the tree refers to) is read into records whole and converted at the end,
// as xml_read_document and xml_document_to_database do.
class DatabaseReading {
public:
    struct State;
    explicit DatabaseReading(std::unique_ptr<State> state);
    DatabaseReading(DatabaseReading&&) noexcept;
    DatabaseReading& operator=(DatabaseReading&&) noexcept;
    ~DatabaseReading();

    // `Meta` as read, for what a caller checks before the conversion's outcome counts (the header
    // hash of KDBX 3.1); its pools and its values have gone into the model.
    const MetaElement& meta() const;
    // The conversion's end: the binaries of `Meta` inflated within what the open has left of its
    // allowance once the payload is inflated, the deletion records, the pools' users. Or the
    // conversion's first fault, in the order of xml_document_to_database.
    Result<Database, XmlValueError> finish(std::uint64_t inflation_allowance) &&;

private:
    std::unique_ptr<State> state_;
};

// The inner cipher must outlive the reading.
Result<DatabaseReading, XmlReadError> xml_read_database(PayloadReader& xml, std::vector<AttachmentData> inner_binaries,
                                                        Cipher& inner_cipher);
Result<DatabaseReading, XmlReadError> xml_read_database(std::string_view xml, std::vector<AttachmentData> inner_binaries,
                                                        Cipher& inner_cipher);

}  // namespace kdbxmill::xml_db
