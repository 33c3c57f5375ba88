// The pack's crash sweep: a pack of the sweep area (pack_sweep_area.h)
// dies (_exit: nothing cleaned up, nothing flushed by the program) just
// before each of its file-system calls in turn, in a child; then a clean
// pack follows. Whatever the moment, the area must end byte for byte as a
// pack without a death leaves it: the same names, the same headers with
// their rewritten links, the same LastRead file, every message once, the
// fixed ones untouched, no journal and no temp file. Swept with every
// move a rename that keeps names (and the area view), or a link and an
// unlink (and the scan); and so again with a reader that rewrites every
// message after the death, so that the next pack finds none of them under
// the inode its journal holds. The same again on the area a pack shifts
// down by one (pack_shift_area.h), whose moves set files aside.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "files.h"
#include "pack_area.h"
#include "pack_run.h"
#include "pack_shift_area.h"
#include "pack_sweep_area.h"

namespace reliability {
namespace {

/// An area the sweeps start from, and the one a pack must make of it.
struct SweptArea {
  const char* name;
  bool setsAside;  // its pack sets files aside
  std::string (*make)(const std::string& root);
  std::map<std::string, std::string> (*messages)();
  AreaState (*packed)();
};
const SweptArea kSweptAreas[] = {
    {"the sweep area", false, MakeSweepArea, SweepMessages, PackedSweepArea},
    {"a shift by one", true, MakeShiftArea, ShiftMessages, ShiftedArea},
};

/// Checks that a pack without faults leaves the area worked out by hand.
void ExpectUndisturbedPack(const PackConfig& c, const SweptArea& a) {
  TempDir root(MemoryTempBase());
  const std::string area = a.make(root.path());
  const PackRun run = RunPack(c, area);
  EXPECT_EQ(run.rc, 0);
  EXPECT_EQ(run.stayed, 0);
  const AreaState packed = ReadArea(area);
  EXPECT_EQ(MessageProblems(a.messages(), packed), std::vector<std::string>{});
  EXPECT_TRUE(packed == a.packed()) << "differences from the area worked out by hand:"
                                    << Differences(a.packed(), packed);
}

/// One sweep: the file system (the moves by renames with the view, by
/// links with the scan), and whether a reader rewrites every message
/// between the death and the next pack (a new file renamed over each, the
/// same bytes: a new inode where the journal knows the old one).
struct Way {
  const PackConfig& config;
  bool readerRewrites;
};
const Way kWays[] = {
    {kPackConfigs[0], false}, {kPackConfigs[2], false},
    {kPackConfigs[0], true},  {kPackConfigs[2], true},
};

/// The reader: every message file written anew and renamed over itself.
/// Not a file under two names, one caught between a move's link and its
/// unlink: rewritten under each, it would be two files, two messages to
/// any pack (docs/reliability.md).
void RewriteEveryMessage(const std::string& area) {
  for (const auto& [name, entry] : ReadArea(area)) {
    if (!IsMessageName(name) || !entry.linkTarget.empty() || entry.readOnly) continue;
    if (fs::hard_link_count(area + "/" + name) > 1) continue;
    WriteFile(area + "/.reader.tmp", entry.bytes);
    fs::rename(area + "/.reader.tmp", area + "/" + name);
  }
}

TEST(PackCrashSweep, EveryMessageOnceAndTheSameAreaAfterADeathAtAnyCall) {
  for (const SweptArea& a : kSweptAreas)
  for (const Way& way : kWays) {
    const PackConfig& c = way.config;
    const std::string name = std::string(a.name) + ", " + c.name +
                             (way.readerRewrites ? ", a reader rewriting" : "");
    SCOPED_TRACE(name);
    ExpectUndisturbedPack(c, a);
    if (::testing::Test::HasFailure()) return;
    const AreaState reference = a.packed();

    int deaths = 0, resumed = 0, aside = 0;
    for (std::uint64_t k = 1;; ++k) {
      SCOPED_TRACE("died before call " + std::to_string(k));
      TempDir root(MemoryTempBase());
      const std::string area = a.make(root.path());
      const PackRun dying = RunDyingPack(c, area, {.dieAt = k});
      if (!dying.died) {
        ASSERT_EQ(dying.rc, 0);  // the pack ended before call k
        break;
      }
      ++deaths;
      for (const auto& [left, entry] : ReadArea(area)) aside += left.rfind(kAsidePrefix, 0) == 0;
      if (way.readerRewrites) RewriteEveryMessage(area);
      const PackRun clean = RunPack(c, area);
      ASSERT_EQ(clean.rc, 0);
      EXPECT_FALSE(clean.busy) << "a dead pack's lock outlived it";
      EXPECT_EQ(clean.stayed, 0);
      resumed += clean.resumed;
      const AreaState after = ReadArea(area);
      EXPECT_EQ(MessageProblems(a.messages(), after), std::vector<std::string>{});
      ASSERT_TRUE(after == reference) << "differences from the packed area:"
                                      << Differences(reference, after);
    }
    EXPECT_GT(resumed, 0) << "no death left a journal to finish";
    if (a.setsAside) EXPECT_GT(aside, 0) << "no death left a file set aside";
    std::printf("[ pack     ] %s: died before each of %d calls in turn, %d of them leaving a "
                "journal the next pack finished (%d files set aside among them): every time "
                "the packed area\n",
                name.c_str(), deaths, resumed, aside);
  }
}

}  // namespace
}  // namespace reliability
