#pragma once
// The shared fixed clock at 5 March 2007, 14:07:09, so written messages and
// log lines are the same bytes in every run of a sweep.

#include "common/fixed_clock.h"

namespace reliability {

/// Installed for its lifetime.
class FixedClock {
 private:
  test_common::FixedClock clock_{{2007, 3, 5, 14, 7, 9, 0}};
};

}  // namespace reliability
