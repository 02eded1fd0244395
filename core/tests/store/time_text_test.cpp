/*
 * Pins down the time text that goes into the copies' names, its validation, and the hex form of
 * SHA-256 digests. A manual clock fixes the exact texts, while the real clock's text is checked
 * for its length and form alone.
 */
#include <gtest/gtest.h>

#include "support/manual_clock.hpp"
#include "store/digest.hpp"
#include "store/time_text.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::store {
namespace {

TEST(BackupTimestamp, IsTheUtcTimeWithMillisecondsInTwentyCharacters)
{
    testing::ManualClock clock(1740824100);  // 2025-03-01T10:15:00Z
    // 250,100 microseconds are 250.1 ms and give .250. The further 500 below make 250.6 ms, which
    // still gives .250: the text is cut off, not rounded, so it does not run ahead of the clock.
    clock.advance(std::chrono::microseconds(250'100));
    EXPECT_EQ(backup_timestamp(clock), "20250301T101500.250Z");
    // The same millisecond gives the same text.
    clock.advance(std::chrono::microseconds(500));
    EXPECT_EQ(backup_timestamp(clock), "20250301T101500.250Z");

    const std::string now = backup_timestamp();
    EXPECT_EQ(now.size(), time_text_length);
    EXPECT_TRUE(is_time_text(now)) << now;
}

TEST(BackupTimestamp, TextsSortInTimeOrder)
{
    testing::ManualClock clock(946684799);  // 1999-12-31T23:59:59Z
    const std::string before = backup_timestamp(clock);
    clock.advance(std::chrono::milliseconds(1));
    const std::string after = backup_timestamp(clock);
    EXPECT_EQ(before, "19991231T235959.000Z");
    EXPECT_EQ(after, "19991231T235959.001Z");
    // Plain string comparison gives the order in time because the fields have fixed widths and run
    // from year to millisecond.
    EXPECT_LT(before, after);
}

TEST(IsTimeText, TakesOnlyTheExactForm)
{
    for (const char* good : {"20250301T101500.250Z", "00000101T000000.000Z", "99991231T235959.999Z"})
        EXPECT_TRUE(is_time_text(good)) << good;
    // Besides wrong lengths and characters, values out of range are refused: month 13, day 00,
    // hour 24, minute 60 and second 60, so a leap second has no time text. The leading "+" guards
    // against number parsing that accepts a sign.
    for (const char* bad : {"", "1", "20250301T101500.250", "20250301T101500.250ZZ", "20251301T101500.250Z",
                            "20250300T101500.250Z", "20250301T241500.250Z", "20250301T106000.250Z",
                            "20250301T101560.250Z", "20250301t101500.250Z", "20250301T101500,250Z",
                            "2025030lT101500.250Z", "+0250301T101500.250Z"})
        EXPECT_FALSE(is_time_text(bad)) << bad;
}

TEST(Sha256Hex, IsLowercaseHex)
{
    EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(testing::bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tarnwick::store
