#pragma once
// The one reader of hexadecimal digits, shared by the library's decoders and the text layers above
// it (percent escapes, IP addresses, TOML numbers and escapes). It is defined with the hex codec
// in util/base64.cpp, which declares it too.

namespace kdbxmill {

// The value of one hex digit (either case), or -1.
int hex_digit_value(char c);

}  // namespace kdbxmill
