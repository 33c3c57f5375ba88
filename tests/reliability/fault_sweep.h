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

#include "common/faulty_file_system.h"
#include "common/forwarding_file_system.h"

namespace reliability {

inline const int kSweepCodes[] = {ENOSPC, EIO, EACCES};

/// Which answers the area's numbering and name lookups get in a sweep: the
/// view's, over the real file system's change notification (the path every
/// real run takes, its watch and event calls failed like any other), or the
/// directory's own, on a file system without change notification.
struct SweepMode {
  const char* name;
  bool watched;
};
inline const SweepMode kSweepModes[] = {{"with the view", true}, {"with the scan", false}};

/// The file system of one run in a mode: `inner` (the real one by default),
/// without change notification when the mode says so.
class ModeFileSystem {
 public:
  explicit ModeFileSystem(const SweepMode& mode,
                          platform::FileSystem& inner = platform::RealFileSystem())
      : unwatched_(inner), base_(mode.watched ? inner : unwatched_) {}
  platform::FileSystem& base() { return base_; }

 private:
  test_common::UnwatchedFileSystem unwatched_;
  platform::FileSystem& base_;
};

/// Checks that a fault-free run took the mode's path: the view read the
/// change queue, or the area was read as the view stood aside.
template <typename Log>
void ExpectModeTaken(const Log& log, const SweepMode& mode) {
  if (mode.watched) {
    EXPECT_TRUE(log.Saw("read events")) << "the view never answered";
  } else {
    EXPECT_FALSE(log.Saw("add watch")) << "a watch without change notification";
  }
}

/// A FaultyFileSystem over the mode's file system, installed for its life.
class FaultyRun {
 public:
  explicit FaultyRun(const SweepMode& mode) : mode_(mode), faulty_(mode_.base()) {}
  test_common::FaultyFileSystem& operator*() { return faulty_; }
  test_common::FaultyFileSystem* operator->() { return &faulty_; }

 private:
  ModeFileSystem mode_;
  test_common::FaultyFileSystem faulty_;
};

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
