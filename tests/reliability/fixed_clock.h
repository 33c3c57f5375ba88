#pragma once
// A clock that always says 5 March 2007, 14:07:09, so written messages and
// log lines are the same bytes in every run of a sweep.

#include "platform/clock.h"

namespace reliability {

class FixedClock final : public platform::Clock {
 public:
  FixedClock() : before_(platform::InstallClock(this)) {}
  ~FixedClock() override { platform::InstallClock(before_); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  platform::LocalTime Now() override { return {2007, 3, 5, 14, 7, 9, 0}; }

 private:
  platform::Clock* before_;
};

}  // namespace reliability
