// The crash sweep: a wordpost run over four notifications dies (_exit: no
// clean-up, no destructor, nothing flushed by the program) just before each
// of its file-system calls in turn, in a child process; then a run without
// faults follows. Every notification must end up delivered exactly once, as
// the bytes a run without a crash writes, with nothing left behind: no
// notification, no journal, no partial or orphan message, no temp file
// (a dead writer's temp name is taken out by the next writer, whatever its
// age). Swept with all notifications in one group and with a group per
// notification, with unnamed files, with named temp files and FAT-like
// (no links, no rename that keeps a name, inodes another set after the
// death), with the area view and with the scan.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "common/faulty_file_system.h"
#include "common/file_system_kinds.h"
#include "common/fixed_clock.h"
#include "common/forwarding_file_system.h"
#include "driver/door_delivery.h"
#include "fault_sweep.h"
#include "files.h"
#include "four_notifications.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

constexpr int kDied = 77;

/// The file system under the run: the real one, without unnamed files,
/// or FAT-like (no unnamed files, hard links nor a rename that keeps a
/// name, inode numbers another set at each mount: each run is one).
enum class FsKind : unsigned char { kReal, kNoUnnamed, kFatLike };

struct Config {
  const char* name;
  bool groupPerNotification;
  FsKind files;
  bool watched;
};
const Config kConfigs[] = {
    {"one group, unnamed files, view", false, FsKind::kReal, true},
    {"a group each, unnamed files, view", true, FsKind::kReal, true},
    {"one group, temp names, view", false, FsKind::kNoUnnamed, true},
    {"a group each, temp names, view", true, FsKind::kNoUnnamed, true},
    {"one group, unnamed files, scan", false, FsKind::kReal, false},
    {"a group each, temp names, scan", true, FsKind::kNoUnnamed, false},
    {"one group, FAT-like, view", false, FsKind::kFatLike, true},
    {"a group each, FAT-like, scan", true, FsKind::kFatLike, false},
};

/// The file system of one configuration, over the real one.
class ConfigFileSystem {
 public:
  explicit ConfigFileSystem(const Config& c)
      : mode_(SweepMode{c.name, c.watched}, c.files == FsKind::kReal        ? platform::RealFileSystem()
                                            : c.files == FsKind::kNoUnnamed ? static_cast<platform::FileSystem&>(noUnnamed_)
                                                                           : fatLike_) {}
  platform::FileSystem& base() { return mode_.base(); }

 private:
  test_common::NoUnnamedFileSystem noUnnamed_;
  test_common::FatLikeFileSystem fatLike_;
  ModeFileSystem mode_;
};

/// Runs wordpost in a child that dies before call `k` (0: never); true
/// when it died there, false when the run ended first.
bool RunDyingAt(const Config& c, const std::string& root, std::uint64_t k, std::uint64_t* calls) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    ConfigFileSystem files(c);
    test_common::FaultyFileSystem dying(files.base());
    dying.OnCall([k](std::uint64_t n, test_common::FsCall) {
      if (n == k) ::_exit(kDied);
    });
    (void)RunWordpostIn(root);
    const std::uint64_t made = dying.Calls();
    (void)!::write(pipefd[1], &made, sizeof made);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::uint64_t made = 0;
  if (::read(pipefd[0], &made, sizeof made) == sizeof made) *calls = made;
  ::close(pipefd[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == kDied;
}

/// Names of hidden temp files in a directory.
std::vector<std::string> TempFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n[0] == '.') out.push_back(n);
  }
  return out;
}

TEST(CrashSweep, EveryNotificationIsDeliveredExactlyOnceAfterADeathAtAnyCall) {
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(c.name);
    test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
    // A group per notification: each reading of the clock moves it past
    // the group's time bound.
    clock.tickMs = c.groupPerNotification ? driver::kGroupMs : 0;

    // The notices a run without a crash writes.
    std::map<std::string, std::string> reference;
    std::uint64_t callsPerRun = 0;
    {
      TempDir root(MemoryTempBase());
      MakeFourNotificationRun(root.path());
      ASSERT_FALSE(RunDyingAt(c, root.path(), 0, &callsPerRun));
      reference = NoticesIn(root / "mail");
      ASSERT_EQ(reference.size(), kFourNotifications.size());
    }

    int deaths = 0;
    for (std::uint64_t k = 1;; ++k) {
      SCOPED_TRACE("died before call " + std::to_string(k));
      TempDir root(MemoryTempBase());
      MakeFourNotificationRun(root.path());
      std::uint64_t calls = 0;
      if (!RunDyingAt(c, root.path(), k, &calls)) break;  // the run ended before call k
      ++deaths;

      InProcessRun clean;
      {
        ConfigFileSystem files(c);
        test_common::InstalledFileSystem installed(files.base());
        clean = RunWordpostIn(root.path());
      }
      ASSERT_EQ(clean.exitCode, 0) << clean.console;
      ExpectEachDeliveredOnce(root.path(), reference);

      // A dead writer's temp name (named temp files only) is taken out by
      // the next writer, however young it is.
      std::vector<std::string> temps = TempFiles(root / "mail");
      if (c.files == FsKind::kReal) {
        EXPECT_TRUE(temps.empty()) << temps.front();
      }
      if (!temps.empty()) {
        WriteFile(root / "door/MSG.9", "123456Eve Ernst\r\nx\r\ny\r\nz\r\nlater\r\n");
        ConfigFileSystem files(c);
        test_common::InstalledFileSystem installed(files.base());
        ASSERT_EQ(RunWordpostIn(root.path()).exitCode, 0);
        temps = TempFiles(root / "mail");
        EXPECT_TRUE(temps.empty()) << "a dead writer's temp file stays: " << temps.front();
      }
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(deaths, 0);
    std::printf("[ crash    ] %s: died before each of %d calls in turn, then a clean run: every "
                "notification delivered exactly once\n",
                c.name, deaths);
  }
}

}  // namespace
}  // namespace reliability
