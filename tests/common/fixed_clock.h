#pragma once
// A clock that always tells the same local time and takes no time to wait
// (it adds the waits up instead), installed for a scope.

#include "platform/clock.h"
#include "platform/context.h"

namespace test_common {

class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(platform::LocalTime t = {}) : time_(t) { before_ = platform::InstallClock(this); }
  ~FixedClock() override { platform::InstallClock(before_); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  platform::LocalTime Now() override { return time_; }
  void Sleep(int milliseconds) override { slept += milliseconds; }
  void Set(platform::LocalTime t) { time_ = t; }

 private:
  platform::LocalTime time_;
  platform::Clock* before_ = nullptr;

 public:
  int slept = 0;  // milliseconds waited so far
};

}  // namespace test_common
