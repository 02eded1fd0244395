/*
 * Turns the container readers' error values into one-line display text. A message picks its
 * wording by `kind` and reads only the fields that kind fills. Errors that wrap another one pass
 * the call down: an outer header error can ask its KDF error, which can in turn ask its dictionary
 * error.
 */
#include "format/kdbx4/errors.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kdbxmill {

namespace {

// Byte lists print as decimal values: [1, 2, 3].
std::string byte_list(const std::vector<std::uint8_t>& bytes)
{
    // The elements are integers to fmt, so {0x31, 0xC1} gives "[49, 193]" and an empty list gives
    // "[]".
    return fmt::format("[{}]", fmt::join(bytes, ", "));
}

}  // namespace

std::string VariantDictionaryError::message() const
{
    switch (kind) {
    case Kind::InvalidVersion:
        return fmt::format("Invalid variant dictionary version: {}", number);
    case Kind::InvalidValueType:
        return fmt::format("Invalid value type: {}", number);
    case Kind::MissingKey:
        return fmt::format("Missing key: {}", key);
    case Kind::MistypedValue:
        return fmt::format("Mistyped value: {}", key);
    case Kind::NotTerminated:
        return "VariantDictionary did not end with null byte, when it should";
    case Kind::UnexpectedEof:
        return "Unexpected end of file while parsing VariantDictionary";
    }
    // Reached only if `kind` holds none of the named values. The switch has no default label,
    // which lets a compiler warn when a new kind is left out.
    return {};
}

std::string KdfConfigError::message() const
{
    switch (kind) {
    case Kind::InvalidKdfVersion:
        return fmt::format("Invalid KDF version: {}", value);
    case Kind::InvalidKdfUuid:
        return fmt::format("Invalid KDF UUID: {}", byte_list(bytes));
    case Kind::LimitExceeded:
        // The arguments go name, value, limit: "rounds", 20 and 10 give "KDF rounds of 20 is more
        // than the 10 allowed".
        return fmt::format("KDF {} of {} is more than the {} allowed", name, value, limit);
    case Kind::Dictionary:
        // Whoever sets this kind must also fill `dictionary`, as the optional is dereferenced
        // unchecked.
        return dictionary->message();
    }
    return {};
}

std::string Kdbx4OuterHeaderError::message() const
{
    switch (kind) {
    case Kind::UnexpectedEof:
        return "Unexpected end of file while parsing outer header";
    case Kind::InvalidOuterCipherId:
        return fmt::format("Invalid outer cipher ID: {}", byte_list(bytes));
    case Kind::InvalidCompression:
        return fmt::format("Invalid compression algorithm: {}", number);
    case Kind::KdfParameters:
        // This kind and the next share the `dictionary` field, so only the prefix tells which
        // dictionary was bad.
        return fmt::format("error parsing KDF config: {}", dictionary->message());
    case Kind::PublicCustomData:
        return fmt::format("error parsing public custom data: {}", dictionary->message());
    case Kind::Kdf:
        // Passed on without a prefix: a missing key "R" inside reads just "Missing key: R".
        return kdf->message();
    case Kind::InvalidEntryType:
        return fmt::format("Invalid outer header entry: {}", number);
    case Kind::Incomplete:
        return fmt::format("Outer header incomplete - missing {}", field);
    }
    return {};
}

std::string BlockStreamError::message() const
{
    // Any kind other than a mismatch gets the end-of-file text, so a new kind needs its own branch
    // here.
    if (kind == Kind::BlockHashMismatch)
        return fmt::format("Block hash mismatch for block {}", block);
    return "unexpected end of file";
}

std::string Kdbx4InnerHeaderError::message() const
{
    switch (kind) {
    case Kind::InvalidInnerCipherId:
        return fmt::format("Invalid inner cipher ID: {}", number);
    case Kind::InvalidEntryType:
        return fmt::format("Invalid inner header entry: {}", number);
    case Kind::Incomplete:
        return fmt::format("Inner header incomplete - missing {}", field);
    case Kind::UnexpectedEof:
        return "Unexpected end of file while parsing inner header";
    }
    return {};
}

}  // namespace kdbxmill
