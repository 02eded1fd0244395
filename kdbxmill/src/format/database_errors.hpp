#pragma once
// The errors of opening a database file and of saving one, each with its display text.

#include <cstdint>
#include <string>
#include <variant>

#include "format/crypto/cryptography_error.hpp"
#include "format/keys/database_key.hpp"
#include "format/kdb/errors.hpp"
#include "format/kdbx3/errors.hpp"
#include "format/kdbx4/errors.hpp"
#include "format/xml_db/xml_read_error.hpp"
#include "format/xml_db/xml_value_error.hpp"
#include "format/xml_db/dump_error.hpp"
#include "format/xml_db/xml_writer.hpp"
#include "util/byte_reader.hpp"

namespace kdbxmill {

struct VersionError {
    enum class Kind : std::uint8_t { UnexpectedEof, InvalidIdentifier, InvalidVersion };
    Kind kind;
    std::uint32_t signature = 0;  // InvalidVersion: the second signature
    std::uint32_t major = 0;
    std::uint32_t minor = 0;

    // "Unexpected end of file while reading database version", "Invalid KDBX identifier",
    // "Invalid KDBX version: {signature}.{major}.{minor}"
    std::string message() const;
};

// The failures of the KDBX 4 reading pipeline that belong to the format.
struct Kdbx4Error {
    std::variant<xml_db::XmlReadError,   // "Error parsing XML inside KDBX: {}"
                 xml_db::XmlValueError,  // "Error unprotecting entry: {}"
                 Kdbx4OuterHeaderError, Kdbx4InnerHeaderError,
                 std::monostate,         // "Header hash mismatch - the header may be corrupted"
                 BlockStreamError>
        cause;

    static Kdbx4Error header_hash_mismatch() { return {std::monostate{}}; }
    std::string message() const;
};

// One alternative per file format, in the order Kdb, Kdbx3, Kdbx4.
struct FormatError {
    std::variant<KdbError, Kdbx3Error, Kdbx4Error> cause;

    std::string message() const;
};

struct DatabaseOpenError {
    enum class Kind : std::uint8_t { Io, UnexpectedEof, Version, UnsupportedVersion, Key, Crypto, Format };
    Kind kind;
    std::variant<std::monostate, IoError, VersionError, DatabaseKeyError, CryptographyError, FormatError> cause;

    static DatabaseOpenError of(Kind kind) { return {kind, std::monostate{}}; }
    static DatabaseOpenError io(IoError error) { return {Kind::Io, std::move(error)}; }
    static DatabaseOpenError version(VersionError error) { return {Kind::Version, error}; }
    static DatabaseOpenError key(DatabaseKeyError error) { return {Kind::Key, std::move(error)}; }
    static DatabaseOpenError crypto(CryptographyError error) { return {Kind::Crypto, error}; }
    static DatabaseOpenError format(KdbError error) { return {Kind::Format, FormatError{std::move(error)}}; }
    static DatabaseOpenError format(Kdbx3Error error) { return {Kind::Format, FormatError{std::move(error)}}; }
    static DatabaseOpenError format(Kdbx4Error error) { return {Kind::Format, FormatError{std::move(error)}}; }

    // The failed decryption of a payload that no MAC covers (KDBX 3.1, KDB). A wrong key shows
    // there first, as whole blocks whose padding does not check: that is the key error; a payload
    // cut short of whole blocks stays the cipher's own error.
    static DatabaseOpenError unauthenticated_payload(CryptographyError error, std::size_t ciphertext_size);

    // A wrong password or key file, as opposed to every other failure.
    bool is_incorrect_key() const;
    std::string message() const;
};

struct DatabaseSaveError {
    enum class Kind : std::uint8_t {
        Io,
        Xml,
        Key,
        Cryptography,
        Random,
        UnsupportedVersion,
        // The save would write a file that the reader refuses: the key derivation asks for more
        // than a file may, the payload is larger than the reader inflates, or the records nest
        // deeper than the reader follows.
        KdfSettings,
        PayloadTooLarge,
        TooDeep,
        // An attachment larger than a KDBX 4 file can carry at all.
        AttachmentTooLarge,
    };
    Kind kind;
    std::variant<std::monostate, IoError, xml_db::XmlWriteError, DatabaseKeyError, CryptographyError, KdfConfigError,
                 std::string, std::uint64_t>
        cause;

    static DatabaseSaveError of(Kind kind) { return {kind, std::monostate{}}; }
    static DatabaseSaveError io(IoError error) { return {Kind::Io, std::move(error)}; }
    static DatabaseSaveError xml(xml_db::XmlWriteError error) { return {Kind::Xml, std::move(error)}; }
    static DatabaseSaveError key(DatabaseKeyError error) { return {Kind::Key, std::move(error)}; }
    static DatabaseSaveError cryptography(CryptographyError error) { return {Kind::Cryptography, error}; }
    static DatabaseSaveError random(std::string text) { return {Kind::Random, std::move(text)}; }
    static DatabaseSaveError kdf_settings(KdfConfigError error) { return {Kind::KdfSettings, std::move(error)}; }
    static DatabaseSaveError payload_too_large(std::uint64_t size) { return {Kind::PayloadTooLarge, size}; }
    static DatabaseSaveError attachment_too_large(std::uint64_t size) { return {Kind::AttachmentTooLarge, size}; }
    // The document's fault as the save reports it: Xml, Cryptography or TooDeep.
    static DatabaseSaveError document(xml_db::XmlDumpError error);

    std::string message() const;
};

}  // namespace kdbxmill
