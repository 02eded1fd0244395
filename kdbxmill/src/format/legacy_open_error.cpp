/*
 * Turns the cause stored in a failed open into text by visiting its variant. Most alternatives
 * supply their own message; the end-of-file one is an empty struct, so its sentence is written
 * here.
 */
#include "format/legacy_open_error.hpp"

namespace kdbxmill {

namespace {

// std::visit must find an overload for each alternative, so a cause added to the variant needs one
// here too.
struct CauseText {
    std::string operator()(EndOfFile) const { return "Unexpected end of file"; }
    std::string operator()(const IoError& error) const { return error.message(); }
    std::string operator()(const DatabaseKeyError& error) const { return error.message(); }
    std::string operator()(CryptographyError error) const { return std::string(kdbxmill::message(error)); }
    std::string operator()(const KdbError& error) const { return error.message(); }
    std::string operator()(const Kdbx3Error& error) const { return error.message(); }
};

}  // namespace

std::string LegacyOpenError::message() const
{
    return std::visit(CauseText{}, cause);
}

}  // namespace kdbxmill
