/*
 * Feeds check_database_name a table of names and checks that each is either cleaned or refused
 * with the expected reason. Cleaning trims white space at both ends and drops one .kdbx ending in
 * any mix of capitals. An accepted name comes back as a view into the given text, so the loop
 * checks its address as well as its letters.
 */
#include <gtest/gtest.h>

#include "vault/open/database_name.hpp"

namespace tarnwick::vault {
namespace {

// A name with several faults shows the order of the reasons: a dot and 101 letters is too long,
// not dotted, and "./x" starts with a dot before its slash counts.
TEST(DatabaseNameTest, NamesAreCleanedOrRefusedWithTheFirstReasonThatApplies)
{
    struct Case {
        std::string name;
        std::optional<std::string> cleaned;  // none: refused with the reason
        std::string reason;
    };
    // One hundred letters of two bytes each in UTF-8. These 200 bytes pass and one more letter
    // does not, so the limit counts characters and not bytes.
    const std::string hundred_e_acute = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "é";
        return text;
    }();
    // "My Vault .kdbx" is trimmed again once its ending is gone, and "archive.kdbx.kdbx" loses
    // just one ending. U+0085 and U+009F are control characters and refused, while U+00A0 is kept
    // inside a name but trimmed at its ends. Literals such as "\x01" "b" are split because b would
    // otherwise be read as another hex digit.
    const std::vector<Case> cases = {
        {"My Vault", "My Vault", ""},
        {"  My Vault.KDBX\t", "My Vault", ""},
        {"My Vault .kdbx", "My Vault", ""},
        {"archive.kdbx.kdbx", "archive.kdbx", ""},
        {"Café Ünïcode 日本", "Café Ünïcode 日本", ""},
        {"x.kdb", "x.kdb", ""},
        {"a.kdbxx", "a.kdbxx", ""},
        {"", std::nullopt, "it is empty"},
        {" \t\u00a0\u2003 ", std::nullopt, "it is empty"},
        {".kdbx", std::nullopt, "it is empty"},
        {" .KDBX ", std::nullopt, "it is empty"},
        {"   .kDbX", std::nullopt, "it is empty"},
        {std::string(100, 'a'), std::string(100, 'a'), ""},
        {std::string(101, 'a'), std::nullopt, "it is too long"},
        {hundred_e_acute, hundred_e_acute, ""},
        {hundred_e_acute + "é", std::nullopt, "it is too long"},
        {std::string(101, 'a') + ".kdbx", std::nullopt, "it is too long"},
        {"." + std::string(101, 'a'), std::nullopt, "it is too long"},
        {".hidden", std::nullopt, "it starts with a dot"},
        {"./x", std::nullopt, "it starts with a dot"},
        {"a/b", std::nullopt, "it has a character a file name cannot"},
        {"a\tb", std::nullopt, "it has a character a file name cannot"},
        {"a\x7f", std::nullopt, "it has a character a file name cannot"},
        {"a\xc2\x85" "b", std::nullopt, "it has a character a file name cannot"},
        {"a\xc2\x9f" "b", std::nullopt, "it has a character a file name cannot"},
        {"a\x01" "b", std::nullopt, "it has a character a file name cannot"},
        {"a\xc2\xa0z", "a\xc2\xa0z", ""},
        {"a\\b", std::nullopt, "it has a character a file name cannot"},
        {"a:b", std::nullopt, "it has a character a file name cannot"},
        {"a*b", std::nullopt, "it has a character a file name cannot"},
        {"a?b", std::nullopt, "it has a character a file name cannot"},
        {"a\"b", std::nullopt, "it has a character a file name cannot"},
        {"a<b", std::nullopt, "it has a character a file name cannot"},
        {"a>b", std::nullopt, "it has a character a file name cannot"},
        {"a|b", std::nullopt, "it has a character a file name cannot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = check_database_name(c.name);
        // Stops the test on a mismatch, because the branch below reads the value or the error
        // according to what the table expects.
        ASSERT_EQ(checked.has_value(), c.cleaned.has_value());
        if (c.cleaned) {
            EXPECT_EQ(*checked, *c.cleaned);
            // A part of the given text, not a copy.
            EXPECT_GE(checked->data(), c.name.data());
            // The end must lie within the text too. The view is valid only as long as the string
            // it was cut from.
            EXPECT_LE(checked->data() + checked->size(), c.name.data() + c.name.size());
        } else {
            EXPECT_TRUE(checked.error().is<VaultError::BadName>());
            EXPECT_EQ(checked.error().message(), "that name cannot be a database's: " + c.reason);
        }
    }
}

}  // namespace
}  // namespace tarnwick::vault
