/*
 * Pins the packed date and time down at both ends: the bit layout PackDateTime builds, and the
 * texts the two formatters make from packed values, including ones that name no real date.
 */
#include "support/date_time.h"

#include <gtest/gtest.h>

#include "common/text_printer.h"

namespace {

TEST(PackDateTime, LayoutOfTheWords) {
  const support::PackedDateTime v = support::PackDateTime(2007, 3, 5, 14, 7, 9);
  // The date word is (2007-1980)<<9 | 3<<5 | 5 = 0x3665 and the time word 14<<11 | 7<<5 | 9/2 =
  // 0x70E4; halving drops the odd second.
  EXPECT_EQ(v >> 16, 0x3665u);
  EXPECT_EQ(v & 0xFFFFu, 0x70E4u);
  EXPECT_EQ(support::PackDateTime(1980, 0, 0, 0, 0, 0), 0u);
  EXPECT_EQ(support::PackDateTime(2107, 12, 31, 23, 59, 58), 0xFF9FBF7Du);
}

TEST(PackedTexts, Table) {
  struct Case { support::PackedDateTime v; const char* date; const char* time; };
  const Case cases[] = {
      {0, "00-00-80", "00:00:00"},
      {support::PackDateTime(2007, 3, 5, 14, 7, 9), "03-05-07", "14:07:08"},
      {support::PackDateTime(1999, 12, 31, 23, 59, 59), "12-31-99", "23:59:58"},
      {support::PackDateTime(2000, 1, 1, 0, 0, 0), "01-01-00", "00:00:00"},
      {support::PackDateTime(1994, 10, 9, 9, 5, 1), "10-09-94", "09:05:00"},
      {0x0000FFFFu, "00-00-80", "31:63:62"},
      {0xFFFF0000u, "15-31-07", "00:00:00"},  // year 2107, month 15: rendered as numbers
  };
  for (const Case& c : cases) {
    EXPECT_EQ(support::PackedToDateText(c.v), c.date) << std::hex << c.v;
    EXPECT_EQ(support::PackedToTimeText(c.v), c.time) << std::hex << c.v;
  }
}

TEST(PackedTexts, AlwaysEightCharacters) {
  // The step keeps all four bytes equal, and the bound stops after 0xFDFDFDFD, before v could
  // wrap.
  for (std::uint32_t v = 0; v < 0xFFFFFFFFu - 0x01010101u; v += 0x01010101u) {
    ASSERT_EQ(support::PackedToDateText(v).size(), 8u) << v;
    ASSERT_EQ(support::PackedToTimeText(v).size(), 8u) << v;
  }
}

}  // namespace
