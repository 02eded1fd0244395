/*
 * Renders failures as display text and sorts two sorts of raw failure into the error a caller
 * sees. Each message() picks its text by kind or by the alternative held in cause, and nested
 * errors are asked in turn: an open error asks its FormatError, that one its Kdbx4Error, that one
 * the XML or header error inside. Kind and cause must agree, because some texts are fetched with
 * std::get, which throws on a mismatch; the factories that take a cause set both together.
 */
#include "format/database_errors.hpp"

#include <fmt/format.h>

#include "format/compression/compression.hpp"
#include "format/crypto/cipher.hpp"
#include "format/kdbx4/inner_header.hpp"

namespace kdbxmill {

namespace {

// Joins lambdas into one visitor for std::visit. A lambda that names the exact type wins over the
// const auto& one, so the generic handler gets just the alternatives left over.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

constexpr std::string_view unopenable = "cannot save a file that could not be opened again: ";

}  // namespace

std::string VersionError::message() const
{
    switch (kind) {
    case Kind::UnexpectedEof:
        return "Unexpected end of file while reading database version";
    case Kind::InvalidIdentifier:
        return "Invalid KDBX identifier";
    case Kind::InvalidVersion:
        // The signature prints in decimal: the word 0xB54BFB67 with major 5 and minor 0 gives
        // "Invalid KDBX version: 3041655655.5.0".
        return fmt::format("Invalid KDBX version: {}.{}.{}", signature, major, minor);
    }
    return {};
}

std::string Kdbx4Error::message() const
{
    return std::visit(Overloaded{
                          [](const xml_db::XmlReadError& e) { return "Error parsing XML inside KDBX: " + e.message(); },
                          [](const xml_db::XmlValueError& e) { return "Error unprotecting entry: " + e.message(); },
                          [](std::monostate) { return std::string("Header hash mismatch - the header may be corrupted"); },
                          [](const auto& e) { return e.message(); },
                      },
                      cause);
}

std::string FormatError::message() const
{
    return std::visit([](const auto& e) { return e.message(); }, cause);
}

DatabaseOpenError DatabaseOpenError::unauthenticated_payload(CryptographyError error, std::size_t ciphertext_size)
{
    // Zero is a multiple of any block size, so an empty payload needs its own test. With 16-byte
    // blocks, bad padding on 48 bytes means an incorrect key, while 50 bytes or none keep the
    // cipher's error.
    const bool whole_blocks = ciphertext_size > 0 && ciphertext_size % cbc_block_size == 0;
    if (error == CryptographyError::InvalidPadding && whole_blocks)
        return key(DatabaseKeyError::of(DatabaseKeyError::Kind::IncorrectKey));
    return crypto(error);
}

bool DatabaseOpenError::is_incorrect_key() const
{
    // get_if yields null where get would throw, so an error built by of(Kind::Key), which has no
    // cause, answers false.
    const auto* key_error = std::get_if<DatabaseKeyError>(&cause);
    return kind == Kind::Key && key_error != nullptr && key_error->kind == DatabaseKeyError::Kind::IncorrectKey;
}

std::string DatabaseOpenError::message() const
{
    // Built by of(), these two kinds have an empty cause and would print nothing in the visit
    // below.
    switch (kind) {
    case Kind::UnexpectedEof:
        return "Unexpected end of file";
    case Kind::UnsupportedVersion:
        return "Unsupported database version";
    default:
        break;
    }
    // All handlers must return the same type, hence the std::string around each text. The name
    // kdbxmill::message is qualified because the plain one would find this member function.
    return std::visit(Overloaded{
                          [](std::monostate) { return std::string(); },
                          [](CryptographyError e) { return std::string(kdbxmill::message(e)); },
                          [](const auto& e) { return std::string(e.message()); },
                      },
                      cause);
}

std::string DatabaseSaveError::message() const
{
    switch (kind) {
    case Kind::UnsupportedVersion:
        return "Unsupported database version";
    case Kind::Random:
        return std::get<std::string>(cause);
    case Kind::KdfSettings:
        return std::string(unopenable) + std::get<KdfConfigError>(cause).message();
    case Kind::PayloadTooLarge:
        return fmt::format("{}its content of {} bytes is more than the {} bytes allowed", unopenable,
                           std::get<std::uint64_t>(cause), GZipCompression::max_inflated_size);
    case Kind::TooDeep:
        // This kind carries no cause, so a fresh XmlDumpError supplies the wording.
        return std::string(unopenable) + xml_db::XmlDumpError::of(xml_db::XmlDumpError::Kind::TooDeep).message();
    case Kind::AttachmentTooLarge:
        return fmt::format("an attachment of {} bytes is larger than the {} bytes a KDBX 4 file can hold",
                           std::get<std::uint64_t>(cause), max_inner_binary_size);
    default:
        break;
    }
    // The visitor must accept every alternative to compile, so text and numbers have handlers
    // although their factories set kinds already answered above.
    return std::visit(Overloaded{
                          [](std::monostate) { return std::string(); },
                          [](CryptographyError e) { return std::string(kdbxmill::message(e)); },
                          [](const std::string& text) { return text; },
                          [](std::uint64_t n) { return std::to_string(n); },
                          [](const auto& e) { return std::string(e.message()); },
                      },
                      cause);
}


DatabaseSaveError DatabaseSaveError::document(xml_db::XmlDumpError error)
{
    switch (error.kind) {
    case xml_db::XmlDumpError::Kind::Xml:
        // Moving the cause makes std::get yield an rvalue, so the write error can be moved out
        // instead of copied.
        return xml(std::get<xml_db::XmlWriteError>(std::move(error.cause)));
    case xml_db::XmlDumpError::Kind::Cryptography:
        return cryptography(std::get<CryptographyError>(error.cause));
    case xml_db::XmlDumpError::Kind::TooDeep:
        break;
    }
    return of(Kind::TooDeep);
}

}  // namespace kdbxmill
