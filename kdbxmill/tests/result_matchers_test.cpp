// The tests' matchers for Result: what each accepts and refuses, and the error text they show.

#include "support/result_matchers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "util/result.hpp"

namespace kdbxmill::testing {
namespace {

using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;

// Smallest error type the matchers can work with: message() supplies the text they compare and
// print.
struct TextError {
    std::string text;
    std::string message() const { return text; }
};

Result<int, TextError> number(int value) { return value; }
Result<int, TextError> broken(std::string text) { return fail(TextError{std::move(text)}); }
Result<void, TextError> done() { return {}; }

// Returns what the matcher writes to its listener, the explanation shown when an expectation
// fails; whether it matched is ignored.
template <class Matcher, class Value>
std::string explained(const Matcher& matcher, const Value& value)
{
    ::testing::StringMatchResultListener listener;
    ::testing::ExplainMatchResult(matcher, value, &listener);
    return listener.str();
}

// A failed result satisfies neither matcher, and IsOk explains the refusal with the error's own
// message.
TEST(ResultMatchers, SuccessAndValue)
{
    EXPECT_THAT(number(3), IsOk());
    EXPECT_THAT(done(), IsOk());
    EXPECT_THAT(number(3), IsOkAndHolds(Eq(3)));
    EXPECT_THAT(number(4), Not(IsOkAndHolds(Eq(3))));
    EXPECT_THAT(broken("locked"), Not(IsOk()));
    EXPECT_THAT(broken("locked"), Not(IsOkAndHolds(Eq(3))));
    EXPECT_EQ(explained(IsOk(), broken("the file is locked")), "which failed: the file is locked");
}

TEST(ResultMatchers, ErrorsByTextOrByValue)
{
    EXPECT_THAT(broken("the file is locked"), IsErrorWithMessage(HasSubstr("locked")));
    EXPECT_THAT(broken("the file is locked"), Not(IsErrorWithMessage(Eq("locked"))));
    // HasSubstr("") accepts every string, so the refusal can only come from the result being a
    // success. The wildcard in the done() line below serves the same purpose.
    EXPECT_THAT(number(3), Not(IsErrorWithMessage(HasSubstr(""))));
    EXPECT_THAT(broken("x"), IsErrorThat(::testing::Field(&TextError::text, Eq("x"))));
    EXPECT_THAT(done(), Not(IsErrorThat(::testing::_)));
    // The space after the closing quote is part of the expected text.
    EXPECT_EQ(explained(IsErrorWithMessage(Eq("b")), broken("a")), "whose message is \"a\" ");
}

}  // namespace
}  // namespace kdbxmill::testing
