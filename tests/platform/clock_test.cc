/*
 * Checks the packed current time against an installed fixed clock, and the real clock against
 * calendar ranges.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "common/fixed_clock.h"

namespace {

// Packed seconds go in steps of two, so 9 packs as 8 and 59 as 58; the hundredths are lost.
TEST(PackedNow, PacksTheInstalledClockRoundingOddSecondsDown) {
  test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 99});
  EXPECT_EQ(platform::PackedNow(), support::PackDateTime(2007, 3, 5, 14, 7, 8));
  clock.Set({1999, 12, 31, 23, 59, 59, 0});
  EXPECT_EQ(support::PackedToTimeText(platform::PackedNow()), "23:59:58");
}

TEST(TheClock, RealClockGivesAPlausibleLocalTime) {
  const platform::LocalTime t = platform::TheClock().Now();
  EXPECT_GE(t.year, 2020);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.day, 1);
  EXPECT_LE(t.day, 31);
  EXPECT_LE(t.hour, 23);
  EXPECT_LE(t.minute, 59);
  EXPECT_LE(t.second, 59);
  EXPECT_LE(t.hundredths, 99);
}

}  // namespace
