#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/base64_lenient.hpp"

namespace tarnwick::text {
namespace {

std::optional<std::string> decoded(std::string_view text)
{
    const auto bytes = decode_base64_lenient(text);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->view());
}

TEST(Base64LenientTest, BothAlphabetsWithOrWithoutPaddingAndWhiteSpace)
{
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    const std::string fb_ff = "\xfb\xff";
    const Case cases[] = {
        {"", ""},
        {"YWJj", "abc"},
        {"YWI", "ab"},
        {"YWI=", "ab"},
        {"YQ", "a"},
        {"YQ==", "a"},
        {"-_8", fb_ff},
        {"+/8", fb_ff},
        {"+/8=", fb_ff},
        {"-/8", fb_ff},  // the alphabets may even be mixed
        {" Y W\tJ\nj\r\f", "abc"},
        {"YW\nI=\n", "ab"},
        // Impossible lengths, padding in the wrong place or of the wrong size, other symbols.
        {"Y", std::nullopt},
        {"YWJjZ", std::nullopt},
        {"YQ=", std::nullopt},
        {"YQ===", std::nullopt},
        {"YWJj=", std::nullopt},
        {"Y=Jj", std::nullopt},
        {"YW.j", std::nullopt},
        {"YW\vj", std::nullopt},
        // Bits left over in the last symbol must be zero ("YR" and "YWJ" would hide a 1).
        {"YR", std::nullopt},
        {"YWJ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace tarnwick::text
