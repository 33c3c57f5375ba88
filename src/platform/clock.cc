#include "platform/clock.h"

#include "platform/context.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

class LocalTimeClock final : public Clock {
 public:
  LocalTime Now() override {
    // Date and time from one reading, so a call across midnight cannot pair
    // the old date with the new time.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    LocalTime lt;
    lt.year = t.tm_year + 1900;
    lt.month = t.tm_mon + 1;
    lt.day = t.tm_mday;
    lt.hour = t.tm_hour;
    lt.minute = t.tm_min;
    lt.second = t.tm_sec > 59 ? 59 : t.tm_sec;  // a leap second stays in its minute
    lt.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
    return lt;
  }
  void Sleep(int milliseconds) override { SleepFor(milliseconds); }
};

}  // namespace

std::int64_t Clock::ElapsedMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepFor(int milliseconds) {
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Clock& LocalClock() {
  static LocalTimeClock clock;
  return clock;
}

support::PackedDateTime PackedNow() {
  const LocalTime t = TheClock().Now();
  return support::PackDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace platform
