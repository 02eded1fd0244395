#pragma once
// The value encodings of the KDBX XML document: how an element's text becomes a number, boolean,
// UUID or colour, and back. Every parser takes the text exactly as the reader delivered it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/types/color.hpp"
#include "util/base64.hpp"
#include "util/result.hpp"
#include "util/uuid.hpp"

namespace kdbxmill::xml_db {

using kdbxmill::Color;

// Why a value text was refused; message() is the text the user sees.
struct ValueError {
    enum class Kind {
        Number,            // "error parsing: {int_error}"
        InvalidBoolean,    // "Invalid boolean string: {text}"
        Base64,            // the decoder's message
        UuidLength,        // "invalid length: expected 16 bytes, found {length}"
        InvalidColor,      // "Cannot parse color: '{text}'"
        TimestampLength,   // a base64 time shorter than 8 bytes
        TimestampRange,    // a count of seconds outside the representable instants
        InvalidReference,  // "invalid type: string \"{text}\", expected usize"
    };
    enum class IntError { Empty, InvalidDigit, PosOverflow, NegOverflow };

    Kind kind = Kind::Number;
    IntError int_error = IntError::InvalidDigit;
    std::string text;
    Base64Error base64{Base64Error::Kind::InvalidPadding};
    std::int64_t number = 0;  // a length or a count of seconds

    static ValueError of_int(IntError error);
    static ValueError of_text(Kind kind, std::string_view text);
    static ValueError of_base64(Base64Error error);
    static ValueError of_number(Kind kind, std::int64_t number);

    std::string message() const;
};

enum class BoolForm { Optional, Required };

// Text that is empty or made only of Unicode White_Space characters.
bool is_blank(std::string_view text);
// The text without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// An optional "+", then decimal digits, at most 2^64 - 1.
Result<std::uint64_t, ValueError> number_parse(std::string_view text);
// An optional "+" or "-", then decimal digits, within the range of a signed 64-bit integer.
Result<std::int64_t, ValueError> signed_number_parse(std::string_view text);
// "true"/"1" and "false"/"0" in any letter case; "null" is absent, in the optional form only.
Result<std::optional<bool>, ValueError> bool_parse(std::string_view text, BoolForm form);
// Strict base64 of exactly 16 bytes.
Result<Uuid, ValueError> uuid_parse(std::string_view text);
// Seven bytes, "#" first, then a hexadecimal number once every leading "#" is gone.
Result<Color, ValueError> color_parse(std::string_view text);
// The reference number of an attachment (`Ref`, `ID`): ASCII white space around an optional "+"
// and decimal digits that fit in 64 bits.
Result<std::uint64_t, ValueError> reference_number_parse(std::string_view text);

// Written forms.
std::string bool_text(bool value);                      // "True", "False"
std::string tristate_text(std::optional<bool> value);   // "True", "False", "null"
std::string color_text(const Color& color);             // "#RRGGBB", upper case
std::string uuid_text(const Uuid& id);                  // 24 base64 characters

// At most this many bytes of document text go into a message: it is decrypted plaintext.
inline constexpr std::size_t message_excerpt_length = 100;
// The text as a message shows it: whole when short, else its first bytes up to
// message_excerpt_length (not splitting a UTF-8 sequence), followed by "…".
std::string excerpt(std::string_view text);

// A text as a quoted literal for messages: double quotes, with quotes, backslashes and control
// characters escaped; a long text is cut as excerpt() cuts it.
std::string quoted(std::string_view text);

}  // namespace kdbxmill::xml_db
