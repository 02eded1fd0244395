// Whether a version read from response headers can tell two files apart: not when the response
// came within the second of the file's last change, since another change in that second can bring
// the same value (nginx's ETags are the modification second and the size).

#include "sync/remote_version.hpp"

#include <gtest/gtest.h>

#include "store/time_text.hpp"

namespace tarnwick::sync {
namespace {

// A version is unsettled when Date and Last-Modified can both be read and Date is not later: for a
// change at second 24, a Date at 25 settles it while 24 and 23 do not. If either is missing there
// is nothing to compare, and the version counts as settled.
TEST(RemoteVersion, IsSettledOnlyWhenTheResponseCameInALaterSecondThanTheChange)
{
    const std::string changed = "Wed, 16 Dec 2026 02:12:24 GMT";
    struct Case {
        std::string_view what;
        std::vector<std::pair<std::string, std::string>> headers;
        bool settled;
    };
    // The last row's Date names the same second as the change, but its old form is not parsed, so
    // it is treated like a missing one.
    const Case cases[] = {
        {"a second later", {{"ETag", "\"6b-3\""}, {"Last-Modified", changed}, {"Date", "Wed, 16 Dec 2026 02:12:25 GMT"}},
         true},
        {"the same second", {{"ETag", "\"6b-3\""}, {"Last-Modified", changed}, {"Date", changed}}, false},
        {"a Date before the change", {{"ETag", "\"6b-3\""}, {"Last-Modified", changed},
                                      {"Date", "Wed, 16 Dec 2026 02:12:23 GMT"}}, false},
        {"Last-Modified only, the same second", {{"Last-Modified", changed}, {"Date", changed}}, false},
        {"a weak ETag, the same second", {{"ETag", "W/\"6b-3\""}, {"Last-Modified", changed}, {"Date", changed}}, false},
        {"no Date", {{"ETag", "\"6b-3\""}, {"Last-Modified", changed}}, true},
        {"no Last-Modified", {{"ETag", "\"6b-3\""}, {"Date", changed}}, true},
        {"a Date in an obsolete form", {{"ETag", "\"6b-3\""}, {"Last-Modified", changed},
                                        {"Date", "Wednesday, 16-Dec-26 02:12:24 GMT"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto version = remote_version(HttpHeaders{c.headers}, "https://example.test/db.kdbx");
        ASSERT_TRUE(version);
        EXPECT_EQ(version->settled, c.settled);
        // Each row lists first the header that must supply the value: the ETag where there is one,
        // with its W/ prefix kept, otherwise Last-Modified.
        EXPECT_EQ(version->value, c.headers.front().second);
    }
}

TEST(HttpDate, ReadsTheFormServersSendAndNothingElse)
{
    EXPECT_EQ(store::parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"),
              kdbxmill::Timestamp::from_civil({.year = 1994, .month = 11, .day = 6, .hour = 8, .minute = 49,
                                               .second = 37}));
    // One second apart across the turn of the year, so the step has to carry through each field
    // from second to year.
    EXPECT_EQ(store::parse_http_date("Thu, 31 Dec 2026 23:59:59 GMT")->unix_seconds() + 1,
              store::parse_http_date("Fri, 01 Jan 2027 00:00:00 GMT")->unix_seconds());
    // Among the refused are the two older HTTP date forms, a zone other than GMT, a day that
    // November does not have and a month with its letters out of order.
    for (const char* text : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 UTC",
                             "Sun, 06 Xyz 1994 08:49:37 GMT", "Sun, 31 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:3x GMT",
                             "Sun, 06 ovN 1994 08:49:37 GMT", ""})
        EXPECT_EQ(store::parse_http_date(text), std::nullopt) << text;
}

}  // namespace
}  // namespace tarnwick::sync
