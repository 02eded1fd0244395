#pragma once
// gMock matchers for Result<T, E> whose error has message(), in the manner of abseil's status
// matchers; a failed expectation shows the error's text:
//   EXPECT_THAT(open(path), IsOk());
//   EXPECT_THAT(parse(text), IsOkAndHolds(Eq(3)));
//   EXPECT_THAT(save(db), IsErrorWithMessage(HasSubstr("locked")));
//   EXPECT_THAT(save(db), IsErrorThat(Field(&SaveError::kind, Kind::Io)));
// The core's tests reach them as "support/result_matchers.hpp" too.

#include <gmock/gmock.h>

#include <string>

namespace kdbxmill::testing {

MATCHER(IsOk, "is a success")
{
    if (arg)
        return true;
    *result_listener << "which failed: " << arg.error().message();
    return false;
}

MATCHER_P(IsOkAndHolds, value_matcher, "is a success whose value matches")
{
    if (!arg) {
        *result_listener << "which failed: " << arg.error().message();
        return false;
    }
    return ::testing::ExplainMatchResult(value_matcher, *arg, result_listener);
}

MATCHER_P(IsErrorThat, error_matcher, "is a failure whose error matches")
{
    if (arg) {
        *result_listener << "which succeeded";
        return false;
    }
    return ::testing::ExplainMatchResult(error_matcher, arg.error(), result_listener);
}

MATCHER_P(IsErrorWithMessage, text_matcher,
          "is a failure whose message " + ::testing::DescribeMatcher<const std::string&>(text_matcher))
{
    if (arg) {
        *result_listener << "which succeeded";
        return false;
    }
    const std::string text = arg.error().message();
    *result_listener << "whose message is \"" << text << "\" ";
    return ::testing::ExplainMatchResult(text_matcher, text, result_listener);
}

}  // namespace kdbxmill::testing
