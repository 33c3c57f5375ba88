// The pack's fault sweep: a pack of the sweep area (pack_sweep_area.h) has
// its 1st, 2nd, 3rd ... file-system call failed with EIO, and each of its
// writes with ENOSPC, one per run, in this process. A pack that reports
// success must have left the packed area
// (PackedSweepArea, the one a pack without faults leaves); one that fails
// must say in which step, and leave every message there whole (under two
// names at most, as between a move's link and its unlink) with its journal
// for the next pack, which must then end with that same area.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/faulty_file_system.h"
#include "files.h"
#include "storedmsg/pack_journal.h"
#include "pack_area.h"
#include "pack_run.h"
#include "pack_sweep_area.h"

namespace reliability {
namespace {

struct Tally {
  int runs = 0, failed = 0;
};

/// One run with call n failed with err, and what must hold after it;
/// false when the pack made fewer calls.
bool FaultedPack(const PackConfig& c, const AreaState& reference, std::uint64_t n, int err,
                 test_common::FsCall kind, Tally* tally) {
  TempDir root(MemoryTempBase());
  const std::string area = MakeSweepArea(root.path());
  const PackRun run = RunPack(c, area, {.failAt = n, .err = err, .kind = kind});
  const std::uint64_t made = kind == test_common::FsCall::kAny ? run.calls : run.kindCalls;
  if (made < n) {
    EXPECT_EQ(run.rc, 0);
    return false;
  }
  ++tally->runs;
  AreaState after = ReadArea(area);
  if (run.rc == 0) {
    EXPECT_TRUE(after == reference) << "success reported with another area than the packed one:"
                                    << Differences(reference, after);
  } else {
    ++tally->failed;
    EXPECT_TRUE(run.failedStepNamed) << "a failure that names no step";
    after.erase(storedmsg::kPackJournalName);  // kept for the next pack
    EXPECT_EQ(MessageProblems(SweepMessages(), after, /*atLeastOnce=*/true), std::vector<std::string>{});
    const PackRun clean = RunPack(c, area);
    EXPECT_EQ(clean.rc, 0);
    after = ReadArea(area);
    EXPECT_TRUE(after == reference) << "the pack after the failed one left another area than the "
                                       "packed one:" << Differences(reference, after);
  }
  return true;
}

TEST(PackFaultSweep, AFailedCallIsReportedAndTheNextPackEndsWithTheSameArea) {
  for (const PackConfig& c : kPackConfigs) {
    SCOPED_TRACE(c.name);
    const AreaState reference = PackedSweepArea();
    Tally eio, enospc;
    // Fails the k-th call of `kind` for k = 1, 2, ... until a pack makes
    // fewer; how many there were.
    auto sweep = [&](const char* what, int err, test_common::FsCall kind, Tally* tally) {
      std::uint64_t k = 1;
      for (;; ++k) {
        SCOPED_TRACE(std::string(what) + " " + std::to_string(k) + " failed with " + std::strerror(err));
        const bool fired = FaultedPack(c, reference, k, err, kind, tally);
        if (::testing::Test::HasFailure() || !fired) break;
      }
      return k;
    };
    const std::uint64_t n = sweep("call", EIO, test_common::FsCall::kAny, &eio);
    if (::testing::Test::HasFailure()) return;
    const std::uint64_t writes = sweep("write", ENOSPC, test_common::FsCall::kWrite, &enospc);
    if (::testing::Test::HasFailure()) return;
    std::printf("[ pack     ] %s: each of %llu calls failed with EIO (%d packs failed, the others "
                "left the packed area), each of %llu writes with ENOSPC (%d failed); every pack "
                "after a failed one ended with the packed area\n",
                c.name, static_cast<unsigned long long>(n - 1), eio.failed,
                static_cast<unsigned long long>(writes - 1), enospc.failed);
  }
}

}  // namespace
}  // namespace reliability
