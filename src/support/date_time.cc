#include "support/date_time.h"

namespace support {

namespace {

/// Two digits of a field; fields of an unpacked value never exceed 99.
void AppendTwoDigits(Text& t, unsigned v) {
  t += static_cast<char>('0' + (v / 10) % 10);
  t += static_cast<char>('0' + v % 10);
}

unsigned DateWord(PackedDateTime v) { return v >> 16; }
unsigned TimeWord(PackedDateTime v) { return v & 0xFFFFu; }

}  // namespace

PackedDateTime PackDateTime(int year, int month, int day, int hour, int minute, int second) {
  // Unsigned arithmetic: out-of-range fields spill into their neighbours as
  // the format does, without undefined behaviour.
  const std::uint32_t date = static_cast<std::uint32_t>(year - 1980) * 512u +
                             static_cast<std::uint32_t>(month) * 32u +
                             static_cast<std::uint32_t>(day);
  const std::uint32_t time = static_cast<std::uint32_t>(hour) * 2048u +
                             static_cast<std::uint32_t>(minute) * 32u +
                             static_cast<std::uint32_t>(second / 2);
  return date * 65536u + time;
}

Text PackedToDateText(PackedDateTime value) {
  const unsigned d = DateWord(value);
  Text t;
  AppendTwoDigits(t, (d >> 5) & 15);
  t += '-';
  AppendTwoDigits(t, d & 31);
  t += '-';
  AppendTwoDigits(t, ((d >> 9) + 1980) % 100);
  return t;
}

Text PackedToTimeText(PackedDateTime value) {
  const unsigned w = TimeWord(value);
  Text t;
  AppendTwoDigits(t, w >> 11);
  t += ':';
  AppendTwoDigits(t, (w >> 5) & 63);
  t += ':';
  AppendTwoDigits(t, (w & 31) * 2);
  return t;
}

}  // namespace support
