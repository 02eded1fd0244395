#include <gtest/gtest.h>

#include "text/unicode/trim.hpp"

namespace tarnwick::unicode {
namespace {

TEST(WhiteSpaceTrimTest, EveryWhiteSpaceCharacterGoesFromTheEndsAndNothingElse)
{
    // The 25 code points of White_Space, each in UTF-8.
    const std::vector<std::string> white = {
        "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
        "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f",
        "\u3000"};
    for (const std::string& w : white) {
        SCOPED_TRACE(w);
        EXPECT_EQ(trim_white_space(w + w + "a" + w + "b" + w), "a" + w + "b");
        EXPECT_EQ(trim_white_space_end(w + "a" + w), w + "a");
        EXPECT_EQ(trim_white_space(w), "");
    }
    // Not White_Space: zero-width space, the byte-order mark, a broken sequence.
    EXPECT_EQ(trim_white_space("\u200bx\ufeff"), "\u200bx\ufeff");
    EXPECT_EQ(trim_white_space(" \xe2\x80 "), "\xe2\x80");
    EXPECT_EQ(trim_white_space(""), "");
}

}  // namespace
}  // namespace tarnwick::unicode
