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
  /// Time passes only by the waits, and by tickMs at every reading.
  std::int64_t ElapsedMs() override { return elapsed_ += tickMs, elapsed_ + slept; }
  void Set(platform::LocalTime t) { time_ = t; }

 private:
  platform::LocalTime time_;
  platform::Clock* before_ = nullptr;
  std::int64_t elapsed_ = 0;

 public:
  int slept = 0;  // milliseconds waited so far
  int tickMs = 0;
};

}  // namespace test_common
