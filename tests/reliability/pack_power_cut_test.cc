// The pack under power cuts. First the sweep: a pack of the sweep area
// (pack_sweep_area.h) under the power-cut simulator
// (tests/common/power_cut_file_system.h), and for every state a disk can
// hold after a cut, the area turned into it and a clean pack after: the
// area must end as a pack without a cut leaves it. Swept with syncfs, on a
// file system without it (the rewritten words then synced file by file),
// and with moves by links. Then the order of the pack's name changes: the
// simulator makes every name of a directory last at its sync, but a disk
// may also keep any one change made since the last sync without another,
// so no name change may be made while one it needs has not been synced.
// Both on the sweep area and on one a pack shifts down by one
// (pack_shift_area.h): its moves, one chain, set files aside, with a
// bounded number of syncs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/forwarding_file_system.h"
#include "common/power_cut_file_system.h"
#include "files.h"
#include "pack_area.h"
#include "pack_run.h"
#include "pack_shift_area.h"
#include "pack_sweep_area.h"
#include "storedmsg/area_pack.h"
#include "storedmsg/pack_journal.h"

namespace reliability {
namespace {

/// A file system that cannot sync itself whole (as FAT through FUSE).
class NoSyncfsFileSystem final : public test_common::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int SyncFileSystem(int) override { return ENOSYS; }
};

struct CutWay {
  const char* name;
  bool syncfs;
  bool exclusiveRename;
};
const CutWay kCutWays[] = {
    {"syncfs, renames", true, true},
    {"no syncfs, renames", false, true},
    {"syncfs, links", true, false},
};

/// The file systems of a way, one over the other.
struct WayFileSystem {
  explicit WayFileSystem(const CutWay& w)
      : noRename(platform::RealFileSystem()),
        noSyncfs(w.exclusiveRename ? platform::RealFileSystem() : noRename),
        base(w.syncfs ? (w.exclusiveRename ? platform::RealFileSystem() : noRename) : noSyncfs) {}
  NoExclusiveRenameFileSystem noRename;
  NoSyncfsFileSystem noSyncfs;
  platform::FileSystem& base;
};

/// An area the tests start from, and the one a pack must make of it.
struct CutArea {
  const char* name;
  std::string (*make)(const std::string& root);
  std::map<std::string, std::string> (*messages)();
  AreaState (*packed)();
  int moves;  // at least this many name changes into message names
};
const CutArea kCutAreas[] = {
    {"the sweep area", MakeSweepArea, SweepMessages, PackedSweepArea, 6},
    {"a shift by one", MakeShiftArea, ShiftMessages, ShiftedArea, kShiftLast - kShiftFirst + 1},
};

/// PackArea in `area` (as `msgarea pack` calls it).
int PackIn(const std::string& area) {
  const fs::path before = fs::current_path();
  fs::current_path(area);
  storedmsg::PackReport report;
  const int rc = storedmsg::PackArea("", /*dryRun=*/false, &report);
  fs::current_path(before);
  return rc;
}

/// One pack of a fresh sweep area under the simulator.
struct CutPack {
  CutPack(const CutWay& w, const CutArea& a) : files(w) {
    area = a.make(root.path());
    sim = std::make_unique<test_common::PowerCutFileSystem>(std::vector<fs::path>{area},
                                                            root / ".cut-shadow", files.base);
    rc = PackIn(area);
  }
  TempDir root{MemoryTempBase()};
  WayFileSystem files;
  std::string area;
  std::unique_ptr<test_common::PowerCutFileSystem> sim;
  int rc = -1;
};

TEST(PackPowerCut, EveryCutThenACleanPackLeavesTheAreaAsPacked) {
  for (const CutArea& a : kCutAreas)
  for (const CutWay& w : kCutWays) {
    SCOPED_TRACE(std::string(a.name) + ", " + w.name);
    const AreaState reference = a.packed();
    std::size_t states = 0;
    {
      CutPack run(w, a);
      ASSERT_EQ(run.rc, 0);
      states = run.sim->DurableStates().size();
      run.sim.reset();
      EXPECT_TRUE(ReadArea(run.area) == reference) << Differences(reference, ReadArea(run.area));
    }
    for (std::size_t s = 0; s < states; ++s) {
      CutPack run(w, a);
      ASSERT_EQ(run.rc, 0);
      ASSERT_EQ(run.sim->DurableStates().size(), states);
      const auto& state = run.sim->DurableStates()[s];
      SCOPED_TRACE("cut after call " + std::to_string(state.afterCall) + " (" +
                   (state.sync.empty() ? std::string("before any sync") : "after the " + state.sync) + ")");
      run.sim->CutTo(state);
      run.sim.reset();
      fs::remove_all(run.root / ".cut-shadow");
      // Right after the cut, every message is there, whole, or set aside
      // for the next pack to finish (a journal may be there).
      AreaState cut = AsideAsMessages(ReadArea(run.area));
      cut.erase(storedmsg::kPackJournalName);
      EXPECT_EQ(MessageProblems(a.messages(), cut, /*atLeastOnce=*/true), std::vector<std::string>{});
      {
        WayFileSystem clean(w);
        test_common::InstalledFileSystem installed(clean.base);
        ASSERT_EQ(PackIn(run.area), 0);
      }
      const AreaState packed = ReadArea(run.area);
      EXPECT_TRUE(packed == reference) << "after the cut and a clean pack:" << Differences(reference, packed);
      if (::testing::Test::HasFailure()) return;
    }
    std::printf("[ power    ] pack, %s, %s: %zu states a disk can hold after a cut, each then packed clean\n",
                a.name, w.name, states);
  }
}

/// Notes each name change of the pack and the syncs that make them last;
/// a change made while one it needs is not yet synced is a fault: a move
/// into a name an earlier change freed (were it to last alone, the file
/// that had the name would have none), or the journal renamed into place
/// while a message's name change is not synced (it would say so of a move
/// that may not last).
class NameOrderCheck final : public test_common::InstalledFileSystem {
 public:
  using InstalledFileSystem::InstalledFileSystem;
  std::vector<std::string> faults;
  int moves = 0;
  int asides = 0;  // name changes into a name to set a file aside
  int syncs = 0;   // of the directory, or of the file system

  int Unlink(int d, const std::string& p) override {
    const int err = inner_.Unlink(d, p);
    if (err == 0) Freed(p);
    return err;
  }
  int Rename(int d, const std::string& a, const std::string& b) override {
    Into(a, b);
    const int err = inner_.Rename(d, a, b);
    if (err == 0) Freed(a);
    return err;
  }
  int RenameNoReplace(int d, const std::string& a, const std::string& b) override {
    Into(a, b);
    const int err = inner_.RenameNoReplace(d, a, b);
    if (err == 0) Freed(a);
    return err;
  }
  int Link(int d, const std::string& a, const std::string& b) override {
    Into(a, b);
    const int err = inner_.Link(d, a, b);
    if (err == 0 && IsMessageName(b)) pendingMessages_.insert(b);
    return err;
  }
  int Sync(int fd) override {
    const int err = inner_.Sync(fd);
    struct stat st {};
    if (err == 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) Synced();
    return err;
  }
  int SyncFileSystem(int fd) override {
    const int err = inner_.SyncFileSystem(fd);
    if (err == 0) Synced();
    return err;
  }

 private:
  void Into(const std::string& from, const std::string& to) {
    if (IsMessageName(to)) ++moves;
    if (to.rfind(kAsidePrefix, 0) == 0) ++asides;
    if (freed_.count(to)) faults.push_back(from + " -> " + to + ": " + to + " was freed by a change not synced");
    if (to == storedmsg::kPackJournalName && !pendingMessages_.empty())
      faults.push_back("the journal renamed into place before the change of " + *pendingMessages_.begin() +
                       " was synced");
    if (IsMessageName(to)) pendingMessages_.insert(to);
  }
  void Freed(const std::string& name) {
    freed_.insert(name);
    if (IsMessageName(name)) pendingMessages_.insert(name);
  }
  void Synced() {
    ++syncs;
    freed_.clear();
    pendingMessages_.clear();
  }
  std::set<std::string> freed_;
  std::set<std::string> pendingMessages_;
};

TEST(PackPowerCut, NoNameChangeIsMadeBeforeOneItNeedsIsSynced) {
  for (const CutArea& a : kCutAreas)
  for (const CutWay& w : kCutWays) {
    SCOPED_TRACE(std::string(a.name) + ", " + w.name);
    TempDir root(MemoryTempBase());
    const std::string area = a.make(root.path());
    WayFileSystem files(w);
    NameOrderCheck check(files.base);
    ASSERT_EQ(PackIn(area), 0);
    EXPECT_GE(check.moves, a.moves) << "the area's moves were not made";
    EXPECT_EQ(check.faults, std::vector<std::string>{});
    if (a.make == MakeShiftArea) {
      // One chain of twenty: set aside, not a sync per move.
      EXPECT_GT(check.asides, 0);
      EXPECT_LT(check.syncs, 16) << "syncs while packing a shift by one of twenty";
    }
    std::printf("[ power    ] pack, %s, %s: %d moves, %d set aside, %d syncs\n", a.name, w.name,
                check.moves, check.asides, check.syncs);
  }
}

}  // namespace
}  // namespace reliability
