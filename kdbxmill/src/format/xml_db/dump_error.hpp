#pragma once
// Why the document of a database could not be written: a text that is not UTF-8, a protected
// value the inner stream refused, or records that would nest deeper than a reader follows.

#include <cstdint>
#include <string>
#include <variant>

#include "format/crypto/cryptography_error.hpp"
#include "format/xml_db/xml_writer.hpp"

namespace kdbxmill::xml_db {

struct XmlDumpError {
    enum class Kind : std::uint8_t { Xml, Cryptography, TooDeep };
    Kind kind;
    std::variant<std::monostate, XmlWriteError, CryptographyError> cause;

    static XmlDumpError of(Kind kind) { return {kind, std::monostate{}}; }
    static XmlDumpError xml(XmlWriteError error) { return {Kind::Xml, std::move(error)}; }
    static XmlDumpError cryptography(CryptographyError error) { return {Kind::Cryptography, error}; }

    // The writer's or the cipher's own text; "its groups and entries nest deeper than the 128
    // levels allowed".
    std::string message() const;
};

}  // namespace kdbxmill::xml_db
