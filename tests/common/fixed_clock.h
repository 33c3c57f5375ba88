#pragma once
// A clock that always tells the same local time, installed for a scope.

#include "platform/clock.h"

namespace test_common {

class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(platform::LocalTime t) : time_(t) { before_ = platform::InstallClock(this); }
  ~FixedClock() override { platform::InstallClock(before_); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  platform::LocalTime Now() override { return time_; }
  void Set(platform::LocalTime t) { time_ = t; }

 private:
  platform::LocalTime time_;
  platform::Clock* before_ = nullptr;
};

}  // namespace test_common
