/*
 * Words a failed document write: two kinds pass on the text of the error they carry, the third
 * builds its own.
 */
#include "format/xml_db/dump_error.hpp"

#include <fmt/format.h>

#include "format/xml_db/xml_read_error.hpp"

namespace kdbxmill::xml_db {

std::string XmlDumpError::message() const
{
    // The kind must match the alternative held, or std::get throws; the factories xml and
    // cryptography set both together.
    switch (kind) {
    case Kind::Xml:
        return std::get<XmlWriteError>(cause).message();
    case Kind::Cryptography:
        return std::string(kdbxmill::message(std::get<CryptographyError>(cause)));
    case Kind::TooDeep:
        break;
    }
    return fmt::format("its groups and entries nest deeper than the {} levels allowed", record_depth_limit);
}

}  // namespace kdbxmill::xml_db
