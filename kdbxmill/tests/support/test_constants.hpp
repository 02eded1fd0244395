#pragma once
// Constants the tests share: the password their files are written and opened with, the light key
// derivation of files saved and opened many times, and the pieces of XML documents many of them
// repeat. A test that is about one of these values spells its own out instead.

#include <string_view>

#include "format/database_config.hpp"

namespace kdbxmill::testing {

// The password of files whose key is not what the test is about.
inline constexpr std::string_view test_password = "pw";

// An AES-KDF quick enough for files saved and opened many times in one test.
inline constexpr AesKdfConfig light_aes_kdf{1000};

// The UUID element of the nil id (16 zero bytes).
inline constexpr std::string_view nil_uuid_element = "<UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID>";

// The declaration of the XML Schema instance namespace (for `xsi:nil`).
inline constexpr std::string_view xsi_declaration = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

}  // namespace kdbxmill::testing
