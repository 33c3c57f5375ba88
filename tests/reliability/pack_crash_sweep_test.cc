// The pack's crash sweep: a pack of the sweep area (pack_sweep_area.h)
// dies (_exit: nothing cleaned up, nothing flushed by the program) just
// before each of its file-system calls in turn, in a child; then a clean
// pack follows. Whatever the moment, the area must end byte for byte as a
// pack without a death leaves it: the same names, the same headers with
// their rewritten links, the same LastRead file, every message once, the
// fixed ones untouched, no journal and no temp file. Swept over the file
// systems of kPackConfigs: every move a rename that keeps names, or a link
// and an unlink; with the area view and with the scan.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "files.h"
#include "pack_area.h"
#include "pack_in_child.h"
#include "pack_sweep_area.h"

namespace reliability {
namespace {

/// Checks that a pack without faults leaves the area worked out by hand.
void ExpectUndisturbedPack(const PackConfig& c) {
  TempDir root(MemoryTempBase());
  const std::string area = MakeSweepArea(root.path());
  const PackRun run = RunPackInChild(c, area, {});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.rc, 0);
  EXPECT_EQ(run.stayed, 0);
  const AreaState packed = ReadArea(area);
  EXPECT_EQ(MessageProblems(SweepMessages(), packed), std::vector<std::string>{});
  EXPECT_TRUE(packed == PackedSweepArea()) << "differences from the area worked out by hand:"
                                           << Differences(PackedSweepArea(), packed);
}

TEST(PackCrashSweep, EveryMessageOnceAndTheSameAreaAfterADeathAtAnyCall) {
  for (const PackConfig& c : kPackConfigs) {
    SCOPED_TRACE(c.name);
    ExpectUndisturbedPack(c);
    if (::testing::Test::HasFailure()) return;
    const AreaState reference = PackedSweepArea();

    int deaths = 0, resumed = 0;
    for (std::uint64_t k = 1;; ++k) {
      SCOPED_TRACE("died before call " + std::to_string(k));
      TempDir root(MemoryTempBase());
      const std::string area = MakeSweepArea(root.path());
      const PackRun dying = RunPackInChild(c, area, {.dieAt = k});
      if (!dying.died) {
        // The pack ended before call k.
        ASSERT_TRUE(dying.exited);
        ASSERT_EQ(dying.rc, 0);
        break;
      }
      ++deaths;
      const PackRun clean = RunPackInChild(c, area, {});
      ASSERT_TRUE(clean.exited);
      ASSERT_EQ(clean.rc, 0);
      EXPECT_FALSE(clean.busy) << "a dead pack's lock outlived it";
      EXPECT_EQ(clean.stayed, 0);
      resumed += clean.resumed;
      const AreaState after = ReadArea(area);
      EXPECT_EQ(MessageProblems(SweepMessages(), after), std::vector<std::string>{});
      ASSERT_TRUE(after == reference) << "differences from the packed area:"
                                      << Differences(reference, after);
    }
    EXPECT_GT(resumed, 0) << "no death left a journal to finish";
    std::printf("[ pack     ] %s: died before each of %d calls in turn, %d of them leaving a "
                "journal the next pack finished: every time the packed area\n",
                c.name, deaths, resumed);
  }
}

}  // namespace
}  // namespace reliability
