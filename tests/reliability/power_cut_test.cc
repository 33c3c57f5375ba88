// The power-cut sweep: a wordpost run over four notifications under the
// power-cut simulator (tests/common/power_cut_file_system.h), then, for
// every point of the run where the power could fail, the directories as a
// disk would hold them after that cut, and a clean run from there (its
// recovery first). At every cut: no message readable in the area is
// partial, the log holds no torn line; after the clean run: every
// notification delivered exactly once, the door directory empty. Swept
// with all notifications in one group and with a group each, with unnamed
// files and with named temp files.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "common/fixed_clock.h"
#include "common/forwarding_file_system.h"
#include "common/power_cut_file_system.h"
#include "driver/door_delivery.h"
#include "files.h"
#include "four_notifications.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

struct Config {
  const char* name;
  bool groupPerNotification;
  bool unnamed;
};
const Config kConfigs[] = {
    {"one group, unnamed files", false, true},
    {"a group each, unnamed files", true, true},
    {"one group, temp names", false, false},
    {"a group each, temp names", true, false},
};

struct RunDir {
  TempDir root{MemoryTempBase()};
  RunDir() { MakeFourNotificationRun(root.path()); }
};

/// Runs wordpost under the simulator; its states, and the calls made.
std::vector<test_common::PowerCutFileSystem::DurableState> RunUnderSimulator(
    platform::FileSystem& base, RunDir& dir, std::unique_ptr<test_common::PowerCutFileSystem>* keep) {
  auto sim = std::make_unique<test_common::PowerCutFileSystem>(
      std::vector<fs::path>{dir.root.path(), dir.root / "door", dir.root / "mail"},
      dir.root / ".cut-shadow", base);
  EXPECT_EQ(RunWordpostIn(dir.root.path()).exitCode, 0);
  auto states = sim->DurableStates();
  *keep = std::move(sim);
  return states;
}

TEST(PowerCut, EveryCutThenACleanRunDeliversEachNotificationExactlyOnce) {
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(c.name);
    test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
    clock.tickMs = c.groupPerNotification ? driver::kGroupMs : 0;
    test_common::NoUnnamedFileSystem noUnnamed;
    platform::FileSystem& base = c.unnamed ? platform::RealFileSystem() : noUnnamed;

    // The notices of a run without a cut, and how many states its cuts give.
    std::map<std::string, std::string> reference;
    std::size_t states = 0;
    std::uint64_t calls = 0;
    {
      RunDir dir;
      std::unique_ptr<test_common::PowerCutFileSystem> sim;
      states = RunUnderSimulator(base, dir, &sim).size();
      calls = sim->Calls();
      sim.reset();
      reference = NoticesIn(dir.root / "mail");
      ASSERT_EQ(reference.size(), kFourNotifications.size());
    }

    for (std::size_t j = 0; j < states; ++j) {
      RunDir dir;
      std::unique_ptr<test_common::PowerCutFileSystem> sim;
      const auto cuts = RunUnderSimulator(base, dir, &sim);
      ASSERT_EQ(cuts.size(), states);
      SCOPED_TRACE("cut after call " + std::to_string(cuts[j].afterCall) + " (" +
                   (cuts[j].sync.empty() ? std::string("before any sync") : "after the " + cuts[j].sync) + ")");
      sim->CutTo(cuts[j]);
      sim.reset();
      fs::remove_all(dir.root / ".cut-shadow");

      // What the disk holds after the cut: no partial message, no torn line.
      for (auto& [name, bytes] : Snapshot(dir.root / "mail")) {
        if (name == "4.msg") {
          EXPECT_EQ(bytes, kEarlierMessage);
          continue;
        }
        if (name[0] == '.') continue;  // a temp name: no reader sees it
        EXPECT_TRUE(reference.count(ToNameOf(bytes)) && reference[ToNameOf(bytes)] == bytes)
            << name << " is readable and partial after the cut";
      }
      const std::string log = ReadFile(dir.root / "wordpost.log");
      EXPECT_TRUE(log.empty() || (log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") == 0))
          << "a torn log line after the cut";

      InProcessRun clean;
      {
        test_common::InstalledFileSystem installed(base);
        clean = RunWordpostIn(dir.root.path());
      }
      ASSERT_EQ(clean.exitCode, 0) << clean.console;
      ExpectEachDeliveredOnce(dir.root.path(), reference);
      if (::testing::Test::HasFailure()) return;
    }
    std::printf("[ power    ] %s: %llu cut points (calls), %zu states a disk can hold after a cut, "
                "each followed by a clean run: every notification delivered exactly once\n",
                c.name, static_cast<unsigned long long>(calls + 1), states);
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

}  // namespace
}  // namespace reliability
