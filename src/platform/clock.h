#pragma once
// The local date and time, behind a seam so tests can fix the clock.

#include <cstdint>

#include "platform/context.h"

namespace platform {

struct LocalTime {
  int year = 1980;  // full year
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

/// Local time and waiting: the one source of both, so a test that fixes
/// the time also decides whether the console's waits take any.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Date and time from one reading of the system clock.
  virtual LocalTime Now() = 0;
  /// Waits for the given milliseconds.
  virtual void Sleep(int milliseconds) = 0;
  /// Milliseconds on a clock that only goes forward, from any start: for
  /// bounding how long a step may take.
  virtual std::int64_t ElapsedMs();
};

/// The real wait, for clocks that keep real time in that respect.
void SleepFor(int milliseconds);

/// The real local-time clock. The program reaches the clock through
/// TheClock() (platform/context.h), where a test may have put another.
Clock& LocalClock();

}  // namespace platform

#include "support/date_time.h"

namespace platform {

/// The current local date and time, packed (odd seconds round down).
support::PackedDateTime PackedNow();

}  // namespace platform
