#pragma once
// The writer of the whole XML document of a saved database. The document is built as records
// in document order first, each protected value encrypted through the inner stream as its record
// is built, so the stream is spent in exactly the order a reader decrypts; then the records are
// rendered. Attachments travel beside the document, for the inner header.

#include <vector>

#include "db/types/database.hpp"
#include "format/crypto/cipher.hpp"
#include "format/database_errors.hpp"
#include "util/secret.hpp"

namespace kdbxmill::xml_db {

struct XmlDump {
    // The document (after the prefix, if one was given) in the pieces it was written in.
    std::vector<SecretBytes> pieces;
    // Every pooled attachment in ascending id order: position i is the `Ref` number i of the
    // document. They point into the database's pool, which must stay unchanged while they are
    // used: the inner header is written from them directly, without a copy of the bytes.
    std::vector<const AttachmentData*> binaries;

    std::size_t size() const;
    // The pieces in one buffer.
    SecretBytes joined() &&;
};

// Fails with Cryptography when the inner stream refuses a value, Xml when a text cannot be
// written, and TooDeep when the records would nest deeper than a reader follows. The database is
// only read. The document starts with the prefix (the inner header, which the binaries below let
// a caller write first), so the payload goes on in pieces and is never copied whole.
Result<XmlDump, DatabaseSaveError> xml_write_document(const Database& db, Cipher& inner_cipher,
                                                      SecretBytes prefix = {});

// The pool's attachments in ascending id order, as XmlDump::binaries lists them.
std::vector<const AttachmentData*> binaries_in_order(const AttachmentPool& pool);

}  // namespace kdbxmill::xml_db
