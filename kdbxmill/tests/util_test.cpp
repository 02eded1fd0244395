/*
 * Pins down the results and error texts of small helpers: system error text, results that carry
 * errors, UUIDs, random bytes, timestamps, base64 and hex. The tests don't depend on each other,
 * and messages are compared word for word, so rewording one fails here. half, quarter, checked and
 * checked_void exist to give TRY and MUST something to succeed and fail on. The random tests pass
 * in their own system call and device path through a Backend, which makes rare failures
 * repeatable.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <cerrno>

#include "db/types/ids.hpp"
#include "util/base64.hpp"
#include "util/os_error.hpp"
#include "util/random.hpp"
#include "util/result.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace kdbxmill {
namespace {

TEST(OsError, TextCarriesNumber)
{
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

// Fails with a plain std::string, which has no message() member; the last MUST check relies on
// that.
Result<int, std::string> half(int n)
{
    if (n % 2 != 0)
        return fail(std::string("odd"));
    return n / 2;
}

// Each TRY either yields the value or returns half's error from quarter at once. For 8 the two
// values are 4 and 2.
Result<int, std::string> quarter(int n)
{
    const int h = TRY(half(n));
    return TRY(half(h));
}

TEST(ResultIdiom, TryReturnsFirstError)
{
    EXPECT_EQ(quarter(8).value(), 2);
    // 6 passes the first TRY as 3 and fails in the second, while 3 already fails in the first.
    EXPECT_EQ(quarter(6).error(), "odd");
    EXPECT_EQ(quarter(3).error(), "odd");
}

struct NamedError {
    std::string message() const { return "the disk is on fire"; }
};

Result<int, NamedError> checked(int n)
{
    if (n < 0)
        return fail(NamedError{});
    return n + 1;
}

Result<void, NamedError> checked_void(bool ok)
{
    if (!ok)
        return fail(NamedError{});
    // For a void result the empty braces mean success, not an error.
    return {};
}

// EXPECT_DEATH runs its statement in a child process and matches the pattern against that
// process's stderr, so ending the program doesn't end the test run. The pattern is a regular
// expression, hence the escaped parentheses.
TEST(ResultIdiom, MustYieldsTheValueOrEndsTheProgramWithTheErrorText)
{
    EXPECT_EQ(MUST(checked(1)), 2);
    MUST(checked_void(true));
    EXPECT_DEATH((void)MUST(checked(-1)), "cannot fail failed: checked\\(-1\\): the disk is on fire\n");
    EXPECT_DEATH(MUST(checked_void(false)), "checked_void\\(false\\): the disk is on fire");
    // An error without a text of its own is named by the expression alone.
    EXPECT_DEATH((void)MUST(half(3)), "cannot fail failed: half\\(3\\)\n");
}

// A result carried through a plain std::expected (what std::expected's own members give back)
// becomes a Result again.
Result<int, std::string> through_expected(int n)
{
    std::expected<int, std::string> plain = half(n);
    return plain;
}

TEST(ResultIdiom, PlainExpectedConvertsBack)
{
    EXPECT_EQ(through_expected(4).value(), 2);
    EXPECT_EQ(through_expected(5).error(), "odd");
}

TEST(Uuid, TextForms)
{
    Uuid id;
    // Multiplying by 17 repeats a hex digit: byte 1 is 0x11 and byte 15 is 255, or 0xff, so the
    // largest value still fits and a misplaced byte shows in the text.
    for (std::size_t i = 0; i < 16; ++i)
        id.bytes[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(id.to_string(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(fmt::format("{}", EntryId{id}), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(EntryId{id}.debug_string(), "EntryId(00112233-4455-6677-8899-aabbccddeeff)");
    EXPECT_EQ(GroupId{id}.debug_string(), "GroupId(00112233-4455-6677-8899-aabbccddeeff)");
}

TEST(Uuid, ReadsTheStandardTextForms)
{
    // Stays an optional, so the loop below compares optional with optional and a failed parse
    // cannot equal it.
    const auto id = Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->to_string(), "00112233-4455-6677-8899-aabbccddeeff");
    for (const std::string_view text : {"00112233445566778899aabbccddeeff", "00112233445566778899AABBCCDDEEFF",
                                        "00112233-4455-6677-8899-AaBbCcDdEeFf", "{00112233-4455-6677-8899-aabbccddeeff}",
                                        "urn:uuid:00112233-4455-6677-8899-aabbccddeeff"})
        EXPECT_EQ(Uuid::parse(text), id) << text;
    // Near misses. The text starting 0011223-34455 has the right 36 characters but its first
    // hyphen one place early, so length alone must not decide. Braces and the urn prefix are
    // refused around bare digits, and surrounding whitespace is not trimmed.
    for (const std::string_view text :
         {"", "not a uuid", "00112233-4455-6677-8899-aabbccddeef", "00112233-4455-6677-8899-aabbccddeeff0",
          "0011223-34455-6677-8899-aabbccddeeff", "00112233+4455-6677-8899-aabbccddeeff",
          "00112233-4455-6677-8899-aabbccddeefg", "00112233445566778899aabbccddeefx",
          "{00112233445566778899aabbccddeeff}", "{00112233-4455-6677-8899-aabbccddeeff",
          "urn:uuid:00112233445566778899aabbccddeeff", "URN:UUID:00112233-4455-6677-8899-aabbccddeeff",
          " 00112233-4455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-aabbccddeeff\n",
          "0011-2233-4455-6677-8899-aabbccddeeff"})
        EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
}

TEST(Uuid, RandomVersion4)
{
    const Uuid a = Uuid::new_v4();
    const Uuid b = Uuid::new_v4();
    EXPECT_NE(a, b);
    // The high half of byte 6 holds the version. The top two bits of byte 8 hold the variant,
    // binary 10, which masks to 0x80.
    EXPECT_EQ(a.bytes[6] >> 4, 4);
    EXPECT_EQ(a.bytes[8] & 0xc0, 0x80);
}

TEST(Random, FailuresAreValues)
{
    std::array<std::uint8_t, 16> out{};
    // The device named here is usable, so getting the EFAULT text back shows that this error
    // doesn't lead to the fallback.
    const random_testing::Backend broken{[](void*, std::size_t, unsigned) -> ssize_t {
                                             errno = EFAULT;
                                             return -1;
                                         },
                                         "/dev/urandom"};
    auto result = random_testing::fill_with(out, broken);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Bad address (os error 14)");

    const random_testing::Backend no_syscall{[](void*, std::size_t, unsigned) -> ssize_t {
                                                 // ENOSYS means the kernel lacks the call, and it
                                                 // sends fill_with to the device path. That path
                                                 // doesn't exist, so the reported error is number 2
                                                 // from opening it, not ENOSYS.
                                                 errno = ENOSYS;
                                                 return -1;
                                             },
                                             "/nonexistent/urandom"};
    result = random_testing::fill_with(out, no_syscall);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "No such file or directory (os error 2)");

    // The two failures the call itself cannot name.
    const random_testing::Backend no_errno{[](void*, std::size_t, unsigned) -> ssize_t {
                                               errno = 0;
                                               return -1;
                                           },
                                           "/dev/urandom"};
    result = random_testing::fill_with(out, no_errno);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "errno: did not return a positive value");

    const random_testing::Backend too_many{[](void*, std::size_t length, unsigned) -> ssize_t {
                                               // Claims one byte more than was asked for. Accepting
                                               // that count would move the fill position past the
                                               // end of the buffer.
                                               return static_cast<ssize_t>(length + 1);
                                           },
                                           "/dev/urandom"};
    result = random_testing::fill_with(out, too_many);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "unexpected situation");

    // The fallback device ending is no random source either.
    const random_testing::Backend empty_device{[](void*, std::size_t, unsigned) -> ssize_t {
                                                   // /dev/null opens but reports end of file at the
                                                   // first read. A loop waiting for more bytes would
                                                   // never finish, so this has to be an error.
                                                   errno = ENOSYS;
                                                   return -1;
                                               },
                                               "/dev/null"};
    result = random_testing::fill_with(out, empty_device);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "unexpected situation");
}

TEST(Random, ShortReadsAndInterruptionsAreRetried)
{
    // The callback captures nothing, so its counter needs static storage. The reset keeps a
    // repeated run in the same process from starting at the old count.
    static int calls;
    calls = 0;
    const random_testing::Backend stutter{[](void* buffer, std::size_t length, unsigned) -> ssize_t {
                                              // Odd calls fail with EINTR and even ones deliver
                                              // one byte, so four bytes take 4 * 2 = 8 calls.
                                              if (++calls % 2 == 1) {
                                                  errno = EINTR;
                                                  return -1;
                                              }
                                              // Writes at the start of the pointer it is given, so
                                              // the output fills up only if the caller advances
                                              // that pointer after each byte.
                                              static_cast<std::uint8_t*>(buffer)[0] = 0x5a;
                                              (void)length;
                                              return 1;  // one byte per call
                                          },
                                          "/dev/urandom"};
    std::array<std::uint8_t, 4> out{};
    ASSERT_TRUE(random_testing::fill_with(out, stutter).has_value());
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x5a, 0x5a, 0x5a, 0x5a}));
    EXPECT_EQ(calls, 8);

    const random_testing::Backend fallback{[](void*, std::size_t, unsigned) -> ssize_t {
                                               errno = ENOSYS;
                                               return -1;
                                           },
                                           "/dev/zero"};
    // Makes each byte nonzero, so the zeros expected next can only have come from /dev/zero.
    out.fill(1);
    ASSERT_TRUE(random_testing::fill_with(out, fallback).has_value());
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{}));
}

TEST(Timestamp, KdbxSecondsAndCivilDates)
{
    struct Case {
        std::int64_t kdbx_seconds;
        const char* display;
    };
    // Seconds count from 0001-01-01, so Unix time starts at 719162 days * 86400 = 62135596800.
    // Going back, -1 falls in year 0, whose 366 days put its first second at -31622400; one second
    // earlier belongs to year -1.
    const Case cases[] = {
        {0, "0001-01-01 00:00:00"},
        {62135596800, "1970-01-01 00:00:00"},
        {63839664000, "2024-01-01 00:00:00"},
        {-1, "0000-12-31 23:59:59"},
        {-86400 * 366LL, "0000-01-01 00:00:00"},  // year 0 is a leap year
        {-86400 * 366LL - 1, "-0001-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        auto t = Timestamp::from_kdbx_seconds(c.kdbx_seconds);
        ASSERT_TRUE(t.has_value()) << c.display;
        EXPECT_EQ(t->to_display(), c.display);
        EXPECT_EQ(t->kdbx_seconds(), c.kdbx_seconds);
        auto back = Timestamp::from_civil(t->civil());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, *t);
    }
}

TEST(Timestamp, RangeEnds)
{
    EXPECT_EQ(Timestamp::min().to_display(), "-262143-01-01 00:00:00");
    EXPECT_EQ(Timestamp::max().to_display(), "+262142-12-31 23:59:59.999999999");
    // kdbx_seconds() of the maximum leaves out the fraction, so adding 1 lands on the first second
    // of year 262143, just out of range.
    EXPECT_FALSE(Timestamp::from_kdbx_seconds(Timestamp::min().kdbx_seconds() - 1).has_value());
    EXPECT_FALSE(Timestamp::from_kdbx_seconds(Timestamp::max().kdbx_seconds() + 1).has_value());
    // Arithmetic on the count could overflow at the ends of the 64-bit range; both must be
    // refused, not wrapped to a plausible date.
    EXPECT_FALSE(Timestamp::from_kdbx_seconds(INT64_MAX).has_value());
    EXPECT_FALSE(Timestamp::from_kdbx_seconds(INT64_MIN).has_value());
    EXPECT_FALSE(Timestamp::from_civil({262143, 1, 1}).has_value());
    EXPECT_FALSE(Timestamp::from_civil({2023, 2, 29}).has_value());
    EXPECT_TRUE(Timestamp::from_civil({2024, 2, 29}).has_value());
}

TEST(Timestamp, TextForms)
{
    // The seventh field is nanoseconds. The display form prints 123'000'000 as .123, while the ISO
    // form drops the fraction.
    auto t = Timestamp::from_civil({2020, 1, 2, 3, 4, 5, 123'000'000}).value();
    EXPECT_EQ(t.to_display(), "2020-01-02 03:04:05.123");
    EXPECT_EQ(t.to_iso8601(), "2020-01-02T03:04:05Z");
    EXPECT_EQ(Timestamp::from_civil({0, 1, 1}).value().to_iso8601(), "0000-01-01T00:00:00Z");
    EXPECT_EQ(Timestamp::from_civil({9999, 12, 31, 23, 59, 59}).value().to_iso8601(), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Timestamp::from_civil({10000, 1, 1}).value().to_iso8601(), "+10000-01-01T00:00:00Z");
    EXPECT_EQ(Timestamp::from_civil({-1, 12, 31, 1, 2, 3}).value().to_iso8601(), "-0001-12-31T01:02:03Z");
    EXPECT_EQ(t.whole_seconds().to_display(), "2020-01-02 03:04:05");
    EXPECT_EQ(Timestamp::from_civil({10000, 1, 1}).value().to_display(), "+10000-01-01 00:00:00");
    EXPECT_EQ(Timestamp::now_whole_seconds().nanos(), 0u);
}

TEST(Base64, DecodeCasesAndTexts)
{
    struct Case {
        const char* text;
        // Symbols are reported by character code and offsets count from 0: in AQ=A the A after the
        // padding is blamed, as 65 at offset 3.
        const char* error;  // null: decodes
        std::size_t length;
    };
    const Case cases[] = {
        {"", nullptr, 0},
        {"AQI=", nullptr, 2},
        {"AAAAAAAAAAAAAAAAAAAAAA==", nullptr, 16},
        {"pVSf1Q4AAAA=", nullptr, 8},
        {"AAAAAAAAAAAAAAAAAAAAAA", "Invalid padding", 0},
        {"AQI", "Invalid padding", 0},
        {"AQI==", "Invalid padding", 0},
        {"AQ=A", "Invalid symbol 65, offset 3.", 0},
        {"2020-01-02T03:04:05.123Z", "Invalid symbol 45, offset 4.", 0},
        {"AQ I=", "Invalid symbol 32, offset 2.", 0},
        {"AAAAA", "Invalid input length: 5", 0},
        {"AQJ=", "Invalid last symbol 74, offset 2.", 0},
        {"AR==", "Invalid last symbol 82, offset 1.", 0},
    };
    for (const Case& c : cases) {
        auto decoded = base64_decode(c.text);
        // The same answer into a caller's buffer.
        std::vector<std::uint8_t> buffer(std::strlen(c.text) / 4 * 3, 0xEE);
        // The buffer has 3 bytes per full group of 4 characters, so AQI= gets 3 for its 2 bytes.
        // For AQI it is empty, and the padding error must still be returned instead of the program
        // ending as in the last check.
        const auto into = base64_decode_into(c.text, buffer);
        if (c.error == nullptr) {
            ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error().message();
            EXPECT_EQ(decoded->size(), c.length) << c.text;
            EXPECT_EQ(base64_encode(*decoded), c.text);
            ASSERT_TRUE(into.has_value()) << c.text;
            ASSERT_EQ(*into, c.length) << c.text;
            EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), buffer.begin())) << c.text;
        } else {
            ASSERT_FALSE(decoded.has_value()) << c.text;
            EXPECT_EQ(decoded.error().message(), c.error) << c.text;
            ASSERT_FALSE(into.has_value()) << c.text;
            EXPECT_EQ(into.error(), decoded.error()) << c.text;
        }
    }
    std::array<std::uint8_t, 2> small{};
    EXPECT_DEATH((void)base64_decode_into("AAAA", small), "buffer is too small");
}

TEST(Hex, RoundTrip)
{
    std::array<std::uint8_t, 3> out{};
    EXPECT_TRUE(hex_decode_into("0aFf10", out));
    EXPECT_EQ(hex_encode(out), "0aff10");
    EXPECT_FALSE(hex_decode_into("0g0000", out));
    // One byte of text for a buffer of three: too little input is a failure, not a partial fill.
    EXPECT_FALSE(hex_decode_into("0a", out));
}

}  // namespace
}  // namespace kdbxmill
