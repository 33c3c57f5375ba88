#pragma once
// The fault sweep: run one operation again and again, failing its 1st,
// 2nd, 3rd ... file-system call, once per code, until a run makes fewer
// calls than the one to be failed. The caller's run function sets up fresh
// files, runs with the fault installed, checks what the fault left, and
// says whether the fault fired.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace reliability {

inline const int kSweepCodes[] = {ENOSPC, EIO, EACCES};

inline const char* CodeName(int err) {
  switch (err) {
    case ENOSPC: return "ENOSPC";
    case EIO: return "EIO";
    case EACCES: return "EACCES";
    default: return "errno";
  }
}

/// Counts of one sweep, printed for docs/reliability.md.
struct SweepCounts {
  int runs = 0;          // injected runs, all codes
  int callsPerRun = 0;   // calls of the fault-free run (the sweep's depth)
};

/// run(n, err) returns true when the fault fired (the run made n calls).
/// Stops at the first run with a failed check, so one fault is reported once.
inline SweepCounts Sweep(const std::string& name, const std::function<bool(int, int)>& run) {
  SweepCounts counts;
  for (int err : kSweepCodes) {
    int n = 1;
    for (;; ++n) {
      SCOPED_TRACE(name + ": call " + std::to_string(n) + " failed with " + CodeName(err));
      bool fired = run(n, err);
      if (::testing::Test::HasFailure()) return counts;
      if (!fired) break;
      ++counts.runs;
    }
    counts.callsPerRun = n - 1;
  }
  std::printf("[ sweep    ] %s: %d file-system calls per run, each failed with ENOSPC, EIO and "
              "EACCES: %d injected runs, no message or notification lost, duplicated or damaged\n",
              name.c_str(), counts.callsPerRun, counts.runs);
  return counts;
}

}  // namespace reliability
