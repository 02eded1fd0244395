#pragma once
// The writer of the whole XML document of a saved database, from the model as it goes: each
// protected value is encrypted through the inner stream as its entry is written, so the stream is
// spent in exactly the order a reader decrypts. Attachments travel beside the document, for the
// inner header.

#include <vector>

#include "db/types/database.hpp"
#include "format/crypto/cipher.hpp"
#include "format/xml_db/dump_error.hpp"
#include "format/xml_db/xml_writer.hpp"
#include "util/secret.hpp"

namespace kdbxmill::xml_db {

// The document whole, for callers that keep it in memory.
struct XmlDump {
    // The document (after the prefix, if one was given) in the pieces it was written in.
    std::vector<SecretBytes> pieces;
    // Every pooled attachment in ascending id order: position i is the `Ref` number i of the
    // document. They point into the database's pool, which must stay unchanged while they are
    // used.
    std::vector<const AttachmentData*> binaries;

    std::size_t size() const;
    // The pieces in one buffer.
    SecretBytes joined() &&;
};

// The document to the sink as it is written. Fails with Cryptography when the inner stream
// refuses a value, Xml when a text cannot be written, and TooDeep when the records would nest
// deeper than a reader follows; the sink then holds part of a document, to be discarded. The
// database is only read. The attachments are binaries_in_order(db.attachments).
Result<void, XmlDumpError> xml_write_document(const Database& db, Cipher& inner_cipher, XmlSink& sink);
// The same into memory, after the prefix.
Result<XmlDump, XmlDumpError> xml_write_document(const Database& db, Cipher& inner_cipher, SecretBytes prefix = {});

// The pool's attachments in ascending id order, as XmlDump::binaries lists them.
std::vector<const AttachmentData*> binaries_in_order(const AttachmentPool& pool);

}  // namespace kdbxmill::xml_db
