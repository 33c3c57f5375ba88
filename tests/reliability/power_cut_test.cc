// The power-cut sweeps: a wordpost run over four notifications under the
// power-cut simulator (tests/common/power_cut_file_system.h), then, for
// points of the run where the power could fail, the directories as a disk
// would hold them after that cut, and a clean run from there (its recovery
// first). At every cut: no message readable in the area is partial or
// blank, the log holds no torn line; after the clean run: every
// notification delivered exactly once, the door directory empty, no
// message left that is not a whole notice. Swept with all notifications
// in one group and with a group each, with unnamed files, with named temp
// files, and without syncfs (each file synced, then its directory).
//
// - PowerCut: the conservative model, every state a run's syncs make.
// - LoosePowerCut: the loose model, every cut point of the run, at each
//   at least 20 states drawn from the changes not synced by then (or all
//   there are).
// - RecoveryPowerCut: the run killed at each of its calls, the run after
//   it (recovery first) cut at each of its states, then a clean run; also
//   with the killed run one of the version before, which named its
//   notices before it synced them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <tuple>

#include "common/fixed_clock.h"
#include "common/forwarding_file_system.h"
#include "common/power_cut_file_system.h"
#include "driver/delivery_journal.h"
#include "driver/door_delivery.h"
#include "files.h"
#include "four_notifications.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

using test_common::PowerCutFileSystem;

enum class Files { kUnnamed, kTempNames, kNoSyncFs };

struct Config {
  const char* name;
  bool groupPerNotification;
  Files files;
};
const Config kConfigs[] = {
    {"one group, unnamed files", false, Files::kUnnamed},
    {"a group each, unnamed files", true, Files::kUnnamed},
    {"one group, temp names", false, Files::kTempNames},
    {"a group each, temp names", true, Files::kTempNames},
    {"one group, without syncfs", false, Files::kNoSyncFs},
    {"a group each, without syncfs", true, Files::kNoSyncFs},
};

void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

/// The file system a configuration runs on, and its clock.
struct Setting {
  test_common::FixedClock clock{{2007, 3, 5, 14, 7, 9, 0}};
  test_common::NoUnnamedFileSystem noUnnamed;
  test_common::NoSyncFsFileSystem noSyncFs;
  platform::FileSystem& base;
  explicit Setting(const Config& c)
      : base(c.files == Files::kUnnamed ? platform::RealFileSystem()
                                        : c.files == Files::kTempNames ? static_cast<platform::FileSystem&>(noUnnamed)
                                                                       : noSyncFs) {
    clock.tickMs = c.groupPerNotification ? driver::kGroupMs : 0;
  }
};

struct RunDir {
  TempDir root{MemoryTempBase()};
  RunDir() { MakeFourNotificationRun(root.path()); }
};

/// Over the simulator, a run of the version before this one: it linked
/// the notices before it synced them (the syncs of mail/ before a group's
/// links do nothing, those after them are made). Killed after its links,
/// it leaves notices whose bytes are not on the disk: the run after it
/// must sync what it finds.
class LinksBeforeSyncs final : public test_common::InstalledFileSystem {
 public:
  using InstalledFileSystem::InstalledFileSystem;
  int Link(int d, const std::string& a, const std::string& b) override { return Linked(inner_.Link(d, a, b)); }
  int LinkOpen(int fd, int d, const std::string& to) override { return Linked(inner_.LinkOpen(fd, d, to)); }
  int RenameNoReplace(int d, const std::string& a, const std::string& b) override {
    return Linked(inner_.RenameNoReplace(d, a, b));
  }
  int SyncFileSystem(int fd) override {
    if (!linked_) return 0;
    const int err = inner_.SyncFileSystem(fd);
    if (err == 0) linked_ = false;
    return err;
  }
  int Sync(int fd) override {
    std::error_code ec;
    const std::string path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
    const std::size_t at = path.rfind("/mail");
    const bool mailDir = at != std::string::npos && at + 5 == path.size();
    const bool inMail = at != std::string::npos && path.size() > at + 5 && path[at + 5] == '/';
    if ((mailDir || inMail) && !linked_) return 0;
    const int err = inner_.Sync(fd);
    if (err == 0 && mailDir) linked_ = false;
    return err;
  }

 private:
  int Linked(int err) {
    linked_ = linked_ || err == 0;
    return err;
  }
  bool linked_ = false;
};

/// A run of wordpost under the simulator (left installed, and kept in
/// *sim, so that its states can be cut to and a run after a kill recorded).
void RunUnderSimulator(platform::FileSystem& base, RunDir& dir, std::unique_ptr<PowerCutFileSystem>* sim,
                       bool versionBefore = false) {
  *sim = std::make_unique<PowerCutFileSystem>(
      std::vector<fs::path>{dir.root.path(), dir.root / "door", dir.root / "mail"}, dir.root / ".cut-shadow", base);
  (*sim)->RestoreAsCopies({driver::kJournalName});
  std::unique_ptr<LinksBeforeSyncs> over;
  if (versionBefore) over = std::make_unique<LinksBeforeSyncs>(**sim);
  EXPECT_EQ(RunWordpostIn(dir.root.path()).exitCode, 0);
}

/// The notices of a run without a cut.
std::map<std::string, std::string> ReferenceNotices(platform::FileSystem& base) {
  RunDir dir;
  std::unique_ptr<PowerCutFileSystem> sim;
  RunUnderSimulator(base, dir, &sim);
  sim.reset();
  return NoticesIn(dir.root / "mail");
}

std::string Described(const PowerCutFileSystem::DurableState& s) {
  return "cut after call " + std::to_string(s.afterCall) + " (" +
         (s.sync.empty() ? std::string("before any sync") : "after the " + s.sync) + ")";
}

/// What the disk holds after the cut: no partial or blank message, no torn
/// log line (a log whose size outlasted its last bytes may end in zeros).
void ExpectNothingTorn(const std::string& root, const std::map<std::string, std::string>& reference) {
  for (auto& [name, bytes] : Snapshot(root + "/mail")) {
    if (name == "4.msg") {
      EXPECT_EQ(bytes, kEarlierMessage);
      continue;
    }
    if (name[0] == '.') continue;  // a temp name: no reader sees it
    auto it = reference.find(ToNameOf(bytes));
    EXPECT_TRUE(it != reference.end() && it->second == bytes)
        << name << " is readable and partial after the cut (" << bytes.size() << " bytes)";
  }
  std::string log = ReadFile(root + "/wordpost.log");
  while (!log.empty() && log.back() == '\0') log.pop_back();
  EXPECT_TRUE(log.empty() || (log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") == 0))
      << "a torn log line after the cut";
}

/// The run after the cut, on the file system without the simulator, and
/// what it must leave.
void ExpectACleanRunDeliversEachOnce(platform::FileSystem& base, const std::string& root,
                                     const std::map<std::string, std::string>& reference) {
  InProcessRun clean;
  {
    test_common::InstalledFileSystem installed(base);  // over the simulator: it records nothing
    clean = RunWordpostIn(root);
  }
  ASSERT_EQ(clean.exitCode, 0) << clean.console;
  ExpectEachDeliveredOnce(root, reference);
}

class PowerCut : public ::testing::TestWithParam<Config> {};
class LoosePowerCut : public ::testing::TestWithParam<Config> {};
/// A configuration, and whether the killed run is one of the version
/// before (LinksBeforeSyncs).
class RecoveryPowerCut : public ::testing::TestWithParam<std::tuple<Config, bool>> {};

TEST_P(PowerCut, EveryCutThenACleanRunDeliversEachNotificationExactlyOnce) {
  {
    const Config& c = GetParam();
    Setting setting(c);
    const std::map<std::string, std::string> reference = ReferenceNotices(setting.base);
    ASSERT_EQ(reference.size(), kFourNotifications.size());

    RunDir dir;
    std::unique_ptr<PowerCutFileSystem> sim;
    RunUnderSimulator(setting.base, dir, &sim);
    const std::vector<PowerCutFileSystem::DurableState> states = sim->DurableStates();
    for (const PowerCutFileSystem::DurableState& s : states) {
      SCOPED_TRACE(Described(s));
      sim->CutTo(s);
      ExpectNothingTorn(dir.root.path(), reference);
      ExpectACleanRunDeliversEachOnce(setting.base, dir.root.path(), reference);
      if (::testing::Test::HasFailure()) return;
    }
    std::printf("[ power    ] %s: %llu cut points (calls), %zu states a disk can hold after a cut, "
                "each followed by a clean run: every notification delivered exactly once\n",
                c.name, static_cast<unsigned long long>(sim->Calls() + 1), states.size());
  }
}

// A notice taken back stays taken back: MSG.2 is read-only, so its erase
// fails and its notice is withdrawn while the run goes on. The disk as a
// power cut just after the run leaves it (the state of the run's last
// sync) holds no notice for MSG.2, as the run said; once MSG.2 can be
// erased, the next run delivers it once, whatever the cut.
TEST(PowerCut, ANoticeTakenBackIsGoneForGoodWhenTheRunEnds) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed files" : "temp names");
    test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
    test_common::NoUnnamedFileSystem noUnnamed;
    platform::FileSystem& base = unnamed ? platform::RealFileSystem() : noUnnamed;
    std::map<std::string, std::string> reference;
    {
      RunDir dir;
      test_common::InstalledFileSystem installed(base);
      ASSERT_EQ(RunWordpostIn(dir.root.path()).exitCode, 0);
      reference = NoticesIn(dir.root / "mail");
    }

    RunDir dir;
    const std::string kept = dir.root / "door/MSG.2";
    fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto sim = std::make_unique<test_common::PowerCutFileSystem>(
        std::vector<fs::path>{dir.root.path(), dir.root / "door", dir.root / "mail"}, dir.root / ".cut-shadow",
        base);
    const InProcessRun run = RunWordpostIn(dir.root.path());
    EXPECT_EQ(run.exitCode, 5) << run.console;
    EXPECT_NE(run.console.find("MSG.2 could not be erased (error 5: access denied): its message taken back"),
              std::string::npos)
        << run.console;
    const auto states = sim->DurableStates();
    ASSERT_FALSE(states.empty());
    sim->CutTo(states.back());
    sim.reset();
    fs::remove_all(dir.root / ".cut-shadow");
    const std::map<std::string, std::string> notices = NoticesIn(dir.root / "mail");
    EXPECT_EQ(notices.count("Bob Berg"), 0u) << "the notice taken back is there again after the cut";
    EXPECT_EQ(notices.size(), kFourNotifications.size() - 1);

    fs::permissions(kept, fs::perms::owner_write, fs::perm_options::add);
    InProcessRun next;
    {
      test_common::InstalledFileSystem installed(base);
      next = RunWordpostIn(dir.root.path());
    }
    ASSERT_EQ(next.exitCode, 0) << next.console;
    ExpectEachDeliveredOnce(dir.root.path(), reference);
  }
}

constexpr std::size_t kLooseStatesPerCut = 20;
constexpr std::uint64_t kSeed = 20261226;

TEST_P(LoosePowerCut, AtEveryCutAnyUnsyncedChangesLeaveNoBlankMessageAndEachNotificationOnce) {
  {
    const Config& c = GetParam();
    Setting setting(c);
    const std::map<std::string, std::string> reference = ReferenceNotices(setting.base);
    ASSERT_EQ(reference.size(), kFourNotifications.size());

    RunDir dir;
    std::unique_ptr<PowerCutFileSystem> sim;
    RunUnderSimulator(setting.base, dir, &sim);
    std::size_t states = 0, fewer = 0, unsynced = 0;
    for (std::uint64_t call = 0; call <= sim->Calls(); ++call) {
      const auto cuts = sim->LooseStates(call, kLooseStatesPerCut, kSeed);
      if (cuts.size() < kLooseStatesPerCut) ++fewer;
      unsynced = std::max(unsynced, sim->UnsyncedChanges(call));
      for (const PowerCutFileSystem::DurableState& s : cuts) {
        SCOPED_TRACE(Described(s));
        sim->CutTo(s);
        ExpectNothingTorn(dir.root.path(), reference);
        ExpectACleanRunDeliversEachOnce(setting.base, dir.root.path(), reference);
        if (::testing::Test::HasFailure()) return;
        ++states;
      }
    }
    std::printf("[ power    ] loose, %s: %llu cut points, %zu states (%zu of the cuts have fewer than %zu "
                "states to draw from; up to %zu unsynced changes at a cut), each followed by a clean run: "
                "every notification delivered exactly once\n",
                c.name, static_cast<unsigned long long>(sim->Calls() + 1), states, fewer, kLooseStatesPerCut,
                unsynced);
  }
}

constexpr std::size_t kLooseStatesPerRecoveryCut = 3;

TEST_P(RecoveryPowerCut, TheRunAfterAKillCutAnywhereStillDeliversEachNotificationOnce) {
  {
    const Config& c = std::get<0>(GetParam());
    const bool older = std::get<1>(GetParam());
    Setting setting(c);
    const std::map<std::string, std::string> reference = ReferenceNotices(setting.base);
    ASSERT_EQ(reference.size(), kFourNotifications.size());
    std::uint64_t calls = 0;
    {
      RunDir dir;
      std::unique_ptr<PowerCutFileSystem> sim;
      RunUnderSimulator(setting.base, dir, &sim, older);
      calls = sim->Calls();
    }
    std::size_t cuts = 0, recovered = 0;
    for (std::uint64_t kill = 0; kill <= calls; ++kill) {
      SCOPED_TRACE("killed after call " + std::to_string(kill));
      RunDir dir;
      std::unique_ptr<PowerCutFileSystem> sim;
      RunUnderSimulator(setting.base, dir, &sim, older);
      sim->ResumeAfterKill(kill);
      // Only a kill that left a journal gives the next run's recovery work.
      std::error_code ec;
      if (fs::file_size(dir.root / ("door/" + std::string(driver::kJournalName)), ec) == 0 || ec) continue;
      const std::size_t before = sim->DurableStates().size();
      ASSERT_EQ(RunWordpostIn(dir.root.path()).exitCode, 0);
      ++recovered;
      // The durable states of the run after the kill, and at the cut
      // before each of its syncs and at its end, a few with unsynced
      // changes kept.
      std::vector<PowerCutFileSystem::DurableState> states(sim->DurableStates().begin() + (before - 1),
                                                           sim->DurableStates().end());
      std::vector<std::uint64_t> looseAt;
      for (std::size_t i = before; i < sim->DurableStates().size(); ++i)
        looseAt.push_back(sim->DurableStates()[i].afterCall - 1);
      looseAt.push_back(sim->Calls());  // and at its end
      for (const std::uint64_t call : looseAt) {
        auto loose = sim->LooseStates(call, kLooseStatesPerRecoveryCut + 1, kSeed);
        states.insert(states.end(), loose.begin() + 1, loose.end());  // the first is the durable one
      }
      for (const PowerCutFileSystem::DurableState& s : states) {
        SCOPED_TRACE(Described(s));
        sim->CutTo(s);
        // The version before may leave a notice blank (named, its bytes
        // lost): the clean run's recovery takes it out.
        if (!older) ExpectNothingTorn(dir.root.path(), reference);
        ExpectACleanRunDeliversEachOnce(setting.base, dir.root.path(), reference);
        if (::testing::Test::HasFailure()) return;
        ++cuts;
      }
    }
    std::printf("[ power    ] recovery%s, %s: %llu kill points, %zu of them leaving a journal, %zu cuts of the "
                "run after, each followed by a clean run: every notification delivered exactly once\n",
                older ? " after the version before" : "", c.name, static_cast<unsigned long long>(calls + 1),
                recovered, cuts);
  }
}

std::string ConfigName(const ::testing::TestParamInfo<Config>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != 0; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCut, ::testing::ValuesIn(kConfigs), ConfigName);
INSTANTIATE_TEST_SUITE_P(Runs, LoosePowerCut, ::testing::ValuesIn(kConfigs), ConfigName);
INSTANTIATE_TEST_SUITE_P(Runs, RecoveryPowerCut, ::testing::Combine(::testing::ValuesIn(kConfigs), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Config, bool>>& info) {
                           return ConfigName({std::get<0>(info.param), info.index}) +
                                  (std::get<1>(info.param) ? "AfterTheVersionBefore" : "");
                         });

}  // namespace
}  // namespace reliability
