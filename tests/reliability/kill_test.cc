// wordpost killed with SIGKILL at a random moment of a run over 1000
// notifications, then run again to its end: every notification is
// delivered exactly once and whole, whatever the moment of the kill, and
// the two runs leave nothing behind but the messages, the log and at most
// one hidden file in the door directory (the runs' journal).
//
// The kill moments are spread evenly over the time an unkilled run takes
// under the same load (measured first, by as many clean runs at once as
// there are workers), from the first microseconds (before the program has
// started) to its last message. Every trial has its own directories, in
// memory where there is a tmpfs (MemoryTempBase); the workers run their
// trials side by side.
//
// Replay: WORDPOST_KILL_SEED=<the seed printed> gives every trial the same
// kill moment again (as a share of the measured run time);
// WORDPOST_KILL_TRIALS sets another number of trials.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "notice_bytes.h"
#include "kill_trials.h"
#include "killable_process.h"

namespace reliability {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNotifications = 1000;
constexpr int kDefaultTrials = 200;
constexpr int kWorkers = 8;
constexpr std::size_t kHeader = kNoticeHeader;
constexpr int kRunSeconds = 120;  // a run that outlives this is stuck, not slow

std::string Player(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Player %04d", i);
  return name;
}

std::string FifthLine(int i) { return "Game " + Player(i).substr(7) + ": your opponent has moved"; }

void WriteDoor(const std::string& door) {
  fs::create_directories(door);
  for (int i = 0; i < kNotifications; ++i)
    WriteFile(door + "/MSG." + std::to_string(i),
              "123456" + Player(i) + "\r\nx\r\ny\r\nz\r\n" + FifthLine(i) + "\r\n");
}

/// A stored message as another writer left it in the area.
std::string StoredMessage(const std::string& from, const std::string& to, const std::string& subject,
                          const std::string& text) {
  std::string bytes(kHeader, '\0');
  bytes.replace(0, from.size(), from);
  bytes.replace(36, to.size(), to);
  bytes.replace(72, subject.size(), subject);
  const std::string date = "01 Feb 24  09:30:00";
  bytes.replace(144, date.size(), date);
  return bytes + text + '\0';
}

/// Messages already in the area, for every third trial: the new ones go
/// above 20, and these stay as they are.
const std::map<std::string, std::string>& ExistingMessages() {
  static const std::map<std::string, std::string> existing = {
      {"3.msg", StoredMessage("Sysop", "All", "Welcome", "Hello\rall\r")},
      {"8.msg", StoredMessage("Ann", "Bob", "Re: game", "see you\r")},
      {"20.msg", StoredMessage("Bob", "Ann", "Re: Re: game", "tonight\r")},
  };
  return existing;
}

/// wordpost over root/door into root/mail, started in root, its output
/// in out/<tag>.out and out/<tag>.err.
KillableProcess Wordpost(const std::string& root, const std::string& out, const std::string& tag) {
  return KillableProcess({BinPath("wordpost"), "door", "mail"}, root, out + "/" + tag + ".out",
                         out + "/" + tag + ".err");
}

/// The end of a run (a kill after kRunSeconds), looked for every millisecond.
int WaitFor(KillableProcess& run) {
  return run.Wait(std::chrono::seconds(kRunSeconds), std::chrono::milliseconds(1));
}

struct Tally {
  int lost = 0;        // players without a whole message, pre-existing messages gone
  int duplicated = 0;  // whole messages beyond the first for a player
  int partial = 0;     // message files not whole, or not the bytes a clean run writes
  int leftover = 0;    // entries that are no message, log or journal, and notifications left
  int badExits = 0;    // a run that ended otherwise than by the kill or with 0
  std::vector<std::string> problems;

  bool Clean() const { return lost + duplicated + partial + leftover + badExits == 0; }
  void Note(int* count, int n, const std::string& what) {
    *count += n;
    if (problems.size() < 4) problems.push_back(what);
  }
};

/// What is in root after the runs, against the notices of a clean run
/// (player -> undated bytes).
Tally Examine(const std::string& root, const std::map<std::string, std::string>& clean,
              const std::map<std::string, std::string>& existing) {
  Tally t;
  std::map<std::string, int> whole;
  for (const auto& [name, bytes] : Snapshot(root + "/mail")) {
    if (!IsMessageName(name)) {
      t.Note(&t.leftover, 1, "mail/" + name);
      continue;
    }
    if (auto was = existing.find(name); was != existing.end()) {
      if (bytes != was->second) t.Note(&t.partial, 1, "mail/" + name + " (there before) changed");
      continue;
    }
    const std::string to = bytes.size() >= kHeader ? ToName(bytes) : std::string();
    auto want = clean.find(to);
    if (want == clean.end() || Undated(bytes) != want->second) {
      t.Note(&t.partial, 1,
             "mail/" + name + " (" + std::to_string(bytes.size()) + " bytes, to \"" + to + "\") not whole");
      continue;
    }
    ++whole[to];
  }
  for (const auto& [name, bytes] : existing)
    if (!fs::exists(root + "/mail/" + name)) t.Note(&t.lost, 1, "mail/" + name + " (there before) gone");
  for (const auto& [to, bytes] : clean) {
    const int n = whole.count(to) ? whole[to] : 0;
    if (n == 0) t.Note(&t.lost, 1, to + " got no message");
    if (n > 1) t.Note(&t.duplicated, n - 1, to + " got " + std::to_string(n) + " messages");
  }

  bool journal = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root + "/door", ec)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.' && !journal && e.is_regular_file(ec) && !e.is_symlink(ec)) {
      journal = true;  // the run's journal: at most one
      continue;
    }
    t.Note(&t.leftover, 1, "door/" + name);
  }
  for (const auto& e : fs::directory_iterator(root, ec)) {
    const std::string name = e.path().filename().string();
    if (name != "door" && name != "mail" && name != "wordpost.log") t.Note(&t.leftover, 1, name);
  }
  return t;
}

/// A number from the environment, or `otherwise`.
std::uint64_t FromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : otherwise;
}

TEST(KilledRuns, TwoHundredSigkillsAtRandomMomentsLoseAndDoubleNothing) {
  const std::uint64_t seed = FromEnvironment("WORDPOST_KILL_SEED", std::random_device{}() ^
                                                                       (std::uint64_t{std::random_device{}()} << 32));
  const int trials = static_cast<int>(FromEnvironment("WORDPOST_KILL_TRIALS", kDefaultTrials));
  std::printf("[ kill     ] seed %llu (replay with WORDPOST_KILL_SEED=%llu), %d trials, %d workers\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), trials,
              kWorkers);
  const Clock::time_point begun = Clock::now();

  // Clean runs, one per worker and all at once: the time a run takes under
  // the load of the trials, and the notice each player gets.
  std::vector<Clock::duration> took(kWorkers);
  std::vector<std::map<std::string, std::string>> notices(kWorkers);
  std::vector<std::string> cleanFailures(kWorkers);
  {
    std::vector<std::thread> runs;
    for (int w = 0; w < kWorkers; ++w)
      runs.emplace_back([&, w] {
        TempDir base(MemoryTempBase());
        const std::string root = base / "run";
        WriteDoor(root + "/door");
        fs::create_directory(root + "/mail");
        KillableProcess run = Wordpost(root, base.path(), "clean");
        const int code = run.Started() ? WaitFor(run) : -1;
        took[w] = run.Took();
        if (code != 0) cleanFailures[w] = "exit " + std::to_string(code) + ";";
        for (const auto& [name, bytes] : Snapshot(root + "/mail")) {
          const std::string to = bytes.size() > kHeader ? ToName(bytes) : std::string();
          const int player = to.starts_with("Player ") ? std::atoi(to.c_str() + 7) : -1;
          if (player < 0 || Player(player) != to || bytes.find(FifthLine(player)) == std::string::npos)
            cleanFailures[w] += " " + name + " is no whole notice to a player;";
          else
            notices[w][to] = Undated(bytes);
        }
        if (notices[w].size() != kNotifications)
          cleanFailures[w] += " " + std::to_string(notices[w].size()) + " players got a message;";
        if (!Snapshot(root + "/door").empty()) cleanFailures[w] += " notifications left;";
        if (!cleanFailures[w].empty()) cleanFailures[w] += "\n" + ReadFile(root + "/wordpost.log");
      });
    for (auto& t : runs) t.join();
  }
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(cleanFailures[w], "") << "an unkilled run did not deliver every notification";
    ASSERT_TRUE(notices[w] == notices[0]) << "two clean runs wrote different notices";
  }
  const std::map<std::string, std::string>& clean = notices[0];
  // The quickest of them: runs in the trials, amid other trials' set-up
  // and checks, are rather quicker than in a crowd of runs only.
  const auto runTime =
      std::chrono::duration_cast<std::chrono::microseconds>(*std::min_element(took.begin(), took.end()));
  std::printf("[ kill     ] an unkilled run over %d notifications takes %.1f ms (the quickest of %d at "
              "once)\n", kNotifications, runTime.count() / 1000.0, kWorkers);

  // The trials. Trial n is killed at a moment drawn from the n-th of
  // `trials` equal slices of the run time, so the moments cover it evenly.
  Tally total;
  int killed = 0, ranOut = 0;
  std::vector<std::pair<int, std::string>> failed;  // trial, what went wrong
  std::mutex lock;
  RunTrials(trials, kWorkers, [&](int n) {
    const std::chrono::microseconds at = KillMoment(seed, n, trials, runTime);
    const bool withExisting = n % 3 == 1;
    static const std::map<std::string, std::string> none;
    const auto& existing = withExisting ? ExistingMessages() : none;

    TempDir base(MemoryTempBase());
    const std::string root = base / "run";
    WriteDoor(root + "/door");
    fs::create_directory(root + "/mail");
    Restore(root + "/mail", existing);

    Tally t;
    int first = -1, second = -1;
    {
      KillableProcess run = Wordpost(root, base.path(), "killed");
      first = run.Started() ? run.KillAt(at) : -1;
    }
    if (first != 128 + SIGKILL && first != 0)
      t.Note(&t.badExits, 1, "the run to be killed ended with " + std::to_string(first));
    {
      KillableProcess run = Wordpost(root, base.path(), "again");
      second = run.Started() ? WaitFor(run) : -1;
    }
    if (second != 0) {
      t.Note(&t.badExits, 1,
             "the run after the kill ended with " + std::to_string(second) + ": " +
                 ReadFile(base / "again.err"));
    }
    Tally seen = Examine(root, clean, existing);
    t.lost += seen.lost;
    t.duplicated += seen.duplicated;
    t.partial += seen.partial;
    t.leftover += seen.leftover;
    for (const std::string& p : seen.problems)
      if (t.problems.size() < 4) t.problems.push_back(p);

    std::lock_guard<std::mutex> g(lock);
    (first == 128 + SIGKILL ? killed : ranOut)++;
    total.lost += t.lost;
    total.duplicated += t.duplicated;
    total.partial += t.partial;
    total.leftover += t.leftover;
    total.badExits += t.badExits;
    if (!t.Clean()) {
      char head[160];
      std::snprintf(head, sizeof head,
                    "trial %d (kill at %.1f ms%s%s): %d lost, %d duplicated, %d partial, %d "
                    "leftover, %d bad exits; e.g.",
                    n, at.count() / 1000.0, first == 0 ? ", the run had ended" : "",
                    withExisting ? ", 3 messages there before" : "", t.lost, t.duplicated,
                    t.partial, t.leftover, t.badExits);
      std::string line = head;
      for (const std::string& p : t.problems) line += " [" + p + "]";
      failed.emplace_back(n, line);
    }
  });

  std::sort(failed.begin(), failed.end());
  std::string failedTrials;
  for (const auto& [n, line] : failed) failedTrials += " " + std::to_string(n);
  for (std::size_t i = 0; i < failed.size() && i < 20; ++i)
    std::printf("[ kill     ] %s\n", failed[i].second.c_str());
  if (failed.size() > 20) std::printf("[ kill     ] ... and %zu more\n", failed.size() - 20);
  std::printf("[ kill     ] %d trials (%d killed, %d ended before their kill) in %.1f s: %d lost, "
              "%d duplicated, %d partial, %d leftover, %d bad exits; %zu trials failed:%s\n",
              trials, killed, ranOut,
              std::chrono::duration<double>(Clock::now() - begun).count(), total.lost,
              total.duplicated, total.partial, total.leftover, total.badExits, failed.size(),
              failedTrials.c_str());
  std::fflush(stdout);
  EXPECT_EQ(total.lost, 0) << "seed " << seed;
  EXPECT_EQ(total.duplicated, 0) << "seed " << seed;
  EXPECT_EQ(total.partial, 0) << "seed " << seed;
  EXPECT_EQ(total.leftover, 0) << "seed " << seed;
  EXPECT_EQ(total.badExits, 0) << "seed " << seed;
}

}  // namespace
}  // namespace reliability
