// `msgarea pack` killed with SIGKILL at a random moment of a pack of 2,000
// messages (pack_big_area.h, with a second spelling of 5 and a read-only
// message besides), then a pack to the end: the area must be byte for
// byte the one a pack without a kill leaves, every message there once and
// whole, whatever the moment. The moments are spread evenly over the time
// an unkilled pack takes, measured first under the same load; every trial
// has a fresh area of its own in memory (MemoryTempBase), the workers run
// their trials side by side.
//
// Replay: WORDPOST_PACK_KILL_SEED=<the seed printed> gives every trial the
// same moment again (as a share of the measured time).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "kill_trials.h"
#include "killable_process.h"
#include "pack_area.h"
#include "pack_big_area.h"

namespace reliability {
namespace {

constexpr int kMessages = 2000;
constexpr int kTrials = 100;
constexpr int kWorkers = 8;
constexpr int kMaxRounds = 4;

/// The area of a trial in root/area; its messages, name -> bytes.
std::map<std::string, std::string> MakeArea(const std::string& area) {
  fs::create_directory(area);
  WriteBigArea(area, kMessages);
  WriteFile(area + "/5.MSG", PackMessage("Five, the other spelling", "Read as 5.\r", 7, 0));
  ::chmod((area + "/" + std::to_string(OldNumberOf(20)) + ".msg").c_str(), 0444);
  std::map<std::string, std::string> messages;
  for (const auto& [name, entry] : ReadArea(area))
    if (IsMessageName(name)) messages[name] = entry.bytes;
  return messages;
}

/// `msgarea pack area`, started at once, stdout and stderr both to
/// out/pack.out.
KillableProcess Pack(const std::string& area, const std::string& out) {
  return KillableProcess({BinPath("msgarea"), "pack", area}, "", out + "/pack.out", out + "/pack.out");
}

/// The end of a pack (a kill after a minute: stuck, not slow), looked for
/// every 500 microseconds.
int WaitFor(KillableProcess& pack) {
  return pack.Wait(std::chrono::seconds(60), std::chrono::microseconds(500));
}

std::uint64_t SeedFromEnvironment() {
  const char* text = std::getenv("WORDPOST_PACK_KILL_SEED");
  if (text != nullptr && *text != '\0') return std::strtoull(text, nullptr, 0);
  return std::random_device{}() ^ (std::uint64_t{std::random_device{}()} << 32);
}

TEST(PackKilled, AHundredSigkillsAtRandomMomentsThenAPackLeaveTheAreaOfAnUnkilledPack) {
  const std::uint64_t seed = SeedFromEnvironment();
  std::printf("[ pack     ] seed %llu (replay with WORDPOST_PACK_KILL_SEED=%llu)\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));

  // Unkilled packs, one per worker and all at once: the time a pack takes
  // under the load of the trials, and the area it leaves.
  std::vector<KillableProcess::Clock::duration> took(kWorkers);
  std::vector<AreaState> packed(kWorkers);
  std::vector<std::string> problems(kWorkers);
  {
    std::vector<std::thread> runs;
    for (int w = 0; w < kWorkers; ++w)
      runs.emplace_back([&, w] {
        TempDir root(MemoryTempBase());
        const auto messages = MakeArea(root / "area");
        KillableProcess pack = Pack(root / "area", root.path());
        const int code = WaitFor(pack);
        took[w] = pack.Took();
        packed[w] = ReadArea(root / "area");
        if (code != 0) problems[w] = "exit " + std::to_string(code) + ": " + ReadFile(root / "pack.out");
        problems[w] += Joined(MessageProblems(messages, packed[w]));
      });
    for (auto& t : runs) t.join();
  }
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(problems[w], "") << "an unkilled pack";
    ASSERT_TRUE(packed[w] == packed[0]) << "two unkilled packs differ:" << Differences(packed[0], packed[w]);
  }
  const AreaState& reference = packed[0];
  const auto runTime =
      std::chrono::duration_cast<std::chrono::microseconds>(*std::min_element(took.begin(), took.end()));
  std::printf("[ pack     ] an unkilled pack of %d messages takes %.1f ms (the quickest of %d at once)\n",
              kMessages, runTime.count() / 1000.0, kWorkers);

  // Trial n dies at a moment drawn from the n-th of kTrials equal slices
  // of the pack's time. Under a load heavier than the unkilled packs met
  // (a sanitizer build beside other suites) every kill may come before the
  // first move: then the trials run again over twice the time, until a
  // kill leaves a pack to finish, a few times at most.
  std::mutex lock;
  std::vector<std::string> failed;
  int killed = 0, ranOut = 0, resumed = 0, rounds = 0;
  auto window = runTime;
  for (; rounds < kMaxRounds && resumed == 0; ++rounds, window *= 2) {
    RunTrials(kTrials, kWorkers, [&](int n) {
      const std::chrono::microseconds at = KillMoment(seed + rounds, n, kTrials, window);

      TempDir root(MemoryTempBase());
      const std::string area = root / "area";
      const auto messages = MakeArea(area);
      int first = -1, second = -1;
      {
        KillableProcess pack = Pack(area, root.path());
        first = pack.KillAt(at);
      }
      {
        KillableProcess pack = Pack(area, root.path());
        second = WaitFor(pack);
      }
      const std::string out = ReadFile(root / "pack.out");
      const AreaState after = ReadArea(area);
      std::string problem;
      if (first != 128 + SIGKILL && first != 0) problem += " the killed pack ended with " + std::to_string(first);
      if (second != 0) problem += " the pack after it ended with " + std::to_string(second) + ": " + out;
      problem += Joined(MessageProblems(messages, after));
      if (!(after == reference)) problem += " differences from an unkilled pack:" + Differences(reference, after);

      std::lock_guard<std::mutex> g(lock);
      (first == 128 + SIGKILL ? killed : ranOut)++;
      resumed += out.find("finished an interrupted pack first") != std::string::npos;
      if (!problem.empty()) {
        char head[96];
        std::snprintf(head, sizeof head, "trial %d (kill at %.1f ms):", n, at.count() / 1000.0);
        failed.push_back(head + problem);
      }
    });
  }

  for (std::size_t i = 0; i < failed.size() && i < 10; ++i) ADD_FAILURE() << failed[i] << "\nseed " << seed;
  EXPECT_GT(resumed, 0) << "no kill left a pack to finish";
  std::printf("[ pack     ] %d trials in %d round(s) (%d killed, %d ended before their kill, %d of them "
              "leaving a journal the next pack finished): %zu areas unlike an unkilled pack's\n",
              kTrials * rounds, rounds, killed, ranOut, resumed, failed.size());
}

}  // namespace
}  // namespace reliability
