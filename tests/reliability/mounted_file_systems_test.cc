// wordpost on file systems mounted for the test, where the machine allows
// it (root, /dev/fuse and the daemon; else skipped, with the reason):
//
// - FUSE (bindfs over a temp directory, its daemon logging each request):
//   a syncfs there reaches no daemon, so every notice must reach it as an
//   fsync of its own, and its directory as one too.
// - FAT (fusefat over an image the test formats: no unnamed files, no hard
//   links, no rename that keeps an existing name, inode numbers the
//   daemon's): runs killed at moments spread over a run, each followed by
//   a run to the end, while a reader reads the area. No notice is
//   delivered twice or lost, no reader sees a partial message, and no
//   dead writer's temp file is left.
//
// The same kinds on the seam, where nothing can be mounted:
// tests/common/file_system_kinds.h (crash_sweep_test.cc and the
// conformance sweeps).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "notice_bytes.h"
#include "fuse_mount.h"
#include "kill_trials.h"
#include "killable_process.h"

namespace reliability {
namespace {

std::string Player(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Player %04d", i);
  return name;
}

void WriteDoor(const std::string& door, int notifications) {
  fs::create_directories(door);
  for (int i = 0; i < notifications; ++i)
    WriteFile(door + "/MSG." + std::to_string(i),
              "123456" + Player(i) + "\r\nx\r\ny\r\nz\r\nGame " + std::to_string(i) + ": your move\r\n");
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(MountedFileSystems, OnFuseEveryNoticeAndItsDirectoryReachTheDaemonAsAnFsync) {
  if (const std::string why = FuseUnavailable("bindfs"); !why.empty()) GTEST_SKIP() << why;
  TempDir t;
  const std::string source = t / "source", point = t / "mounted";
  fs::create_directories(source);
  fs::create_directories(point);
  FuseMount mount({"bindfs", "-d", source, point}, point, t / "bindfs.log");
  if (!mount.mounted()) GTEST_SKIP() << "bindfs did not mount here: " << mount.Log();

  constexpr int kNotices = 6;
  const std::string root = point + "/run";
  WriteDoor(root + "/door", kNotices);
  fs::create_directories(root + "/mail");
  const ChildResult run = RunChild(BinPath("wordpost"), {"door", "mail"}, root);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  mount.Unmount();

  int notices = 0;
  for (const auto& [name, bytes] : Snapshot(source + "/run/mail")) notices += IsMessageName(name) ? 1 : 0;
  EXPECT_EQ(notices, kNotices);
  EXPECT_TRUE(Snapshot(source + "/run/door").empty() ||
              Snapshot(source + "/run/door").begin()->first[0] == '.');
  // The daemon's requests: each notice's file synced, and the area's and
  // the door's directories (the journal and the log besides).
  const std::string log = mount.Log();
  EXPECT_GE(Count(log, "opcode: FSYNC "), kNotices) << "notices never synced to the daemon";
  // A daemon that has no directory sync (bindfs) answers the first one
  // ENOSYS, and the kernel sends no more.
  EXPECT_GE(Count(log, "opcode: FSYNCDIR "), 1) << "directories never synced to the daemon";
}

/// What a reader, the kill and the run after it left, counted.
struct Tally {
  int lost = 0, duplicated = 0, partial = 0, seenPartial = 0, temps = 0, leftover = 0, badExits = 0;
  std::vector<std::string> problems;
  void Note(int* count, const std::string& what) {
    ++*count;
    if (problems.size() < 4) problems.push_back(what);
  }
  void Add(const Tally& o) {
    lost += o.lost, duplicated += o.duplicated, partial += o.partial, seenPartial += o.seenPartial;
    temps += o.temps, leftover += o.leftover, badExits += o.badExits;
  }
  bool Clean() const { return lost + duplicated + partial + seenPartial + temps + leftover + badExits == 0; }
};

/// Whether `bytes` are a whole notice of the clean run (player -> undated bytes).
bool WholeNotice(const std::string& bytes, const std::map<std::string, std::string>& clean) {
  auto want = clean.find(ToName(bytes));
  return want != clean.end() && Undated(bytes) == want->second;
}

/// Reads every message file of `mail` again and again until `stop`,
/// noting each read that is no whole notice.
void ReadWhileRunning(const std::string& mail, const std::map<std::string, std::string>& clean,
                      const std::atomic<bool>& stop, Tally* t) {
  while (!stop) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(mail, ec)) {
      const std::string name = e.path().filename().string();
      if (!IsMessageName(name)) continue;
      const std::string bytes = ReadFile(e.path().string());
      // Gone between the listing and the read (never seen) is no read.
      if (!bytes.empty() || fs::exists(e.path(), ec))
        if (!WholeNotice(bytes, clean))
          t->Note(&t->seenPartial, "read " + name + " as " + std::to_string(bytes.size()) + " bytes");
    }
  }
}

Tally Examine(const std::string& door, const std::string& mail, const std::map<std::string, std::string>& clean) {
  Tally t;
  std::map<std::string, int> whole;
  for (const auto& [name, bytes] : Snapshot(mail)) {
    if (name[0] == '.') {
      t.Note(&t.temps, "mail/" + name);
    } else if (!IsMessageName(name)) {
      t.Note(&t.leftover, "mail/" + name);
    } else if (!WholeNotice(bytes, clean)) {
      t.Note(&t.partial, "mail/" + name + " (" + std::to_string(bytes.size()) + " bytes) no whole notice");
    } else {
      ++whole[ToName(bytes)];
    }
  }
  for (const auto& [to, bytes] : clean) {
    const int n = whole.count(to) != 0 ? whole[to] : 0;
    if (n == 0) t.Note(&t.lost, to + " got no message");
    if (n > 1) t.Note(&t.duplicated, to + " got " + std::to_string(n));
    t.duplicated += n > 1 ? n - 2 : 0;
  }
  for (const auto& [name, bytes] : Snapshot(door))
    if (name[0] != '.') t.Note(&t.leftover, "door/" + name);
  return t;
}

/// wordpost over `local`/door into `mail`, started in `local` (made when
/// missing), which gets its log and output. The door directory and the log
/// stay off the FAT mount: fusefat cannot lengthen a file it did not just
/// create (the log is appended to, the journal emptied and written again),
/// its fault, whatever the program; the area is the FAT one.
KillableProcess WordpostOn(const std::string& local, const std::string& mail) {
  fs::create_directories(local);
  return KillableProcess({BinPath("wordpost"), local + "/door", mail}, local, local + "/out", local + "/out");
}

TEST(MountedFileSystems, OnFatKilledRunsNeitherDoubleNorTearNorLeaveTempFiles) {
  if (const std::string why = FuseUnavailable("fusefat"); !why.empty()) GTEST_SKIP() << why;
  TempDir t;
  // Each trial on a file system of its own, fresh: fusefat itself, after
  // some thirty renames of long names in one directory, leaves a stray
  // short name ("~31") beside a file, both naming the same clusters, and
  // its images wear on (a file's bytes another's) as trials add up: its
  // faults, whatever the program. Trials stay below that, one daemon
  // thread each (-s).
  auto mountFat = [&](const std::string& name) {
    const std::string image = t / (name + ".img"), point = t / name;
    fs::create_directories(point);
    MakeFat16Image(image, 16);
    return std::make_unique<FuseMount>(std::vector<std::string>{"fusefat", "-f", "-s", "-o", "rw+", image, point},
                                       point, t / (name + ".log"));
  };
  if (auto probe = mountFat("probe"); !probe->mounted()) GTEST_SKIP() << "fusefat did not mount here: " << probe->Log();
  constexpr int kNotifications = 20;
  constexpr int kWorkers = 4;
  const char* env = std::getenv("WORDPOST_FAT_KILL_TRIALS");
  const int trials = env != nullptr && *env != '\0' ? std::atoi(env) : 40;
  const std::uint64_t seed = std::random_device{}();
  std::printf("[ fat kill ] seed %llu, %d trials of %d notifications\n", static_cast<unsigned long long>(seed),
              trials, kNotifications);

  // A clean run: the notices, and the time a run takes.
  std::map<std::string, std::string> clean;
  std::chrono::microseconds runTime{};
  {
    auto mount = mountFat("clean-fat");
    ASSERT_TRUE(mount->mounted()) << mount->Log();
    const std::string local = t / "clean", mail = t / "clean-fat/mail";
    WriteDoor(local + "/door", kNotifications);
    fs::create_directories(mail);
    KillableProcess run = WordpostOn(local, mail);
    ASSERT_EQ(run.Wait(std::chrono::seconds(120), std::chrono::milliseconds(1)), 0)
        << ReadFile(t / "clean/out") << ReadFile(t / "clean/wordpost.log");
    runTime = std::chrono::duration_cast<std::chrono::microseconds>(run.Took());
    for (const auto& [name, bytes] : Snapshot(mail))
      if (IsMessageName(name)) clean[ToName(bytes)] = Undated(bytes);
    ASSERT_EQ(clean.size(), static_cast<std::size_t>(kNotifications));
  }

  Tally total;
  std::mutex lock;
  std::vector<std::string> failed;
  RunTrials(trials, kWorkers, [&](int n) {
    auto mount = mountFat("t" + std::to_string(n) + "-fat");
    const std::string local = t / ("t" + std::to_string(n)), mail = t / ("t" + std::to_string(n) + "-fat/mail");
    WriteDoor(local + "/door", kNotifications);
    Tally tally;
    if (!mount->mounted()) {
      std::lock_guard<std::mutex> g(lock);
      total.Note(&total.badExits, "trial " + std::to_string(n) + ": fusefat did not mount");
      return;
    }
    fs::create_directories(mail);
    {
      std::atomic<bool> stop{false};
      std::thread reader(ReadWhileRunning, mail, std::cref(clean), std::cref(stop), &tally);
      KillableProcess run = WordpostOn(local, mail);
      const int first = run.KillAt(KillMoment(seed, n, trials, runTime));
      stop = true;
      reader.join();
      if (first != 128 + SIGKILL && first != 0) tally.Note(&tally.badExits, "killed run ended with " + std::to_string(first));
    }
    {
      KillableProcess run = WordpostOn(local, mail);
      const int second = run.Wait(std::chrono::seconds(120), std::chrono::milliseconds(1));
      if (second != 0) tally.Note(&tally.badExits, "run after the kill ended with " + std::to_string(second));
    }
    Tally seen = Examine(local + "/door", mail, clean);
    for (const std::string& p : seen.problems)
      if (tally.problems.size() < 4) tally.problems.push_back(p);
    tally.Add(seen);
    std::lock_guard<std::mutex> g(lock);
    total.Add(tally);
    if (!tally.Clean()) {
      std::string line = "trial " + std::to_string(n) + ":";
      for (const std::string& p : tally.problems) line += " [" + p + "]";
      // The runs' own account, for a failure that is the daemon's.
      std::string log = ReadFile(local + "/wordpost.log");
      if (log.size() > 600) log = "..." + log.substr(log.size() - 600);
      failed.push_back(line + "\n" + log);
    }
  });
  for (std::size_t i = 0; i < failed.size() && i < 10; ++i) std::printf("[ fat kill ] %s\n", failed[i].c_str());
  std::printf("[ fat kill ] %d trials, a run %.1f ms: %d lost, %d duplicated, %d partial, %d partial reads, "
              "%d temp files, %d leftover, %d bad exits\n",
              trials, runTime.count() / 1000.0, total.lost, total.duplicated, total.partial, total.seenPartial,
              total.temps, total.leftover, total.badExits);
  EXPECT_EQ(total.lost, 0) << "seed " << seed;
  EXPECT_EQ(total.duplicated, 0) << "seed " << seed;
  EXPECT_EQ(total.partial, 0) << "seed " << seed;
  EXPECT_EQ(total.seenPartial, 0) << "seed " << seed;
  EXPECT_EQ(total.temps, 0) << "seed " << seed;
  EXPECT_EQ(total.leftover, 0) << "seed " << seed;
  EXPECT_EQ(total.badExits, 0) << "seed " << seed;
}

}  // namespace
}  // namespace reliability
