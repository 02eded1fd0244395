/*
 * Words the failure held in cause: the base64 and decryption errors get a prefix saying which step
 * failed, the others speak for themselves.
 */
#include "format/xml_db/xml_value_error.hpp"

#include <fmt/format.h>

namespace kdbxmill::xml_db {

std::string XmlValueError::message() const
{
    struct Text {
        std::string operator()(const Base64Error& e) const
        {
            return "Error base64 decoding protected value: " + e.message();
        }
        std::string operator()(CryptographyError e) const
        {
            return fmt::format("Error decrypting protected value: {}", kdbxmill::message(e));
        }
        std::string operator()(const IoError& e) const { return e.message(); }
        std::string operator()(const DuplicateEntryIdError& e) const { return e.message(); }
        std::string operator()(const DuplicateGroupIdError& e) const { return e.message(); }
    };
    // Picks the overload by the alternative held, so a new alternative in cause needs one in Text.
    return std::visit(Text{}, cause);
}

}  // namespace kdbxmill::xml_db
