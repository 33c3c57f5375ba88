// A door that is still writing its notification when wordpost runs: no
// notice from an incomplete notification, and no erase of a file that
// changed after it was read. Both come back whole in a later run, once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "child_process.h"
#include "common/file_util.h"
#include "common/held_open_writer.h"
#include "common/forwarding_file_system.h"
#include "files.h"
#include "fixed_clock.h"
#include "platform/context.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

const std::string kFirstLines = "123456Wanda Writer\r\nx\r\ny\r\n";
const std::string kLastLines = "z\r\nthe last line the door wrote\r\n";
const std::string kOther = "123456Olaf Other\r\nx\r\ny\r\nz\r\nOlaf's move\r\n";

/// The texts of the notices in the area, one string per message.
std::vector<std::string> Notices(const std::string& mail) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : Snapshot(mail)) out.push_back(bytes);
  return out;
}

// The door holds its notification open, three of five lines written, while
// a run goes by: that run leaves it (and says so), delivers the rest, and
// the run after the door has finished delivers it whole.
TEST(DoorWriter, ANotificationHeldOpenForWritingWaitsForTheNextRun) {
  TempDir root;
  fs::create_directory(root / "door");
  fs::create_directory(root / "mail");
  WriteFile(root / "door/MSG.1", kFirstLines);
  WriteFile(root / "door/MSG.2", kOther);

  test_common::HeldOpenWriter door(root / "door/MSG.1", kLastLines);
  ASSERT_TRUE(door.Holding());

  ChildResult first = RunChild(BinPath("wordpost"), {"door", "mail"}, root.path(), "/dev/null", 60);
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_TRUE(fs::exists(root / "door/MSG.1")) << "erased while the door was writing it";
  EXPECT_FALSE(fs::exists(root / "door/MSG.2"));
  std::vector<std::string> notices = Notices(root / "mail");
  ASSERT_EQ(notices.size(), 1u) << "a notice from a notification still being written";
  EXPECT_NE(notices[0].find("Olaf's move"), std::string::npos);
  EXPECT_NE(ReadFile(root / "wordpost.log").find("MSG.1 is still being written: kept for the next run"),
            std::string::npos);

  ASSERT_TRUE(door.Finish());

  ChildResult second = RunChild(BinPath("wordpost"), {"door", "mail"}, root.path(), "/dev/null", 60);
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_FALSE(fs::exists(root / "door/MSG.1"));
  notices = Notices(root / "mail");
  ASSERT_EQ(notices.size(), 2u);
  int whole = 0;
  for (const std::string& n : notices) whole += n.find("the last line the door wrote") != std::string::npos;
  EXPECT_EQ(whole, 1) << "the notification delivered whole, once";
}

// A door that writes its notification a line at a time, 2 ms apart, while
// runs start at random moments: every notification is delivered once, with
// its fifth line, never from a part of the file.
TEST(DoorWriter, SlowWritersAndRunsAtRandomMomentsDeliverEachNotificationWhole) {
  constexpr int kRounds = 200;
  const std::string lines[] = {"123456Slow Writer\r\n", "x\r\n", "y\r\n", "z\r\n",
                               "the fifth line is here\r\n"};
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  int early = 0;  // rounds in which the first run found the notification unfinished
  for (int round = 0; round < kRounds; ++round) {
    TempDir root;
    fs::create_directory(root / "door");
    fs::create_directory(root / "mail");
    const unsigned delay = next() % 12000;
    const pid_t door = ::fork();
    ASSERT_GE(door, 0);
    if (door == 0) {
      const int fd = ::open((root / "door/MSG.1").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      for (const std::string& l : lines) {
        (void)!::write(fd, l.data(), l.size());
        ::usleep(2000);
      }
      ::_exit(::close(fd) == 0 ? 0 : 1);
    }
    ::usleep(delay);
    ChildResult first = RunChild(BinPath("wordpost"), {"door", "mail"}, root.path(), "/dev/null", 60);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    int status = 0;
    ASSERT_EQ(::waitpid(door, &status, 0), door);
    if (fs::exists(root / "door/MSG.1")) {
      ++early;
      ChildResult second = RunChild(BinPath("wordpost"), {"door", "mail"}, root.path(), "/dev/null", 60);
      ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    }
    std::vector<std::string> notices = Notices(root / "mail");
    ASSERT_EQ(notices.size(), 1u) << "round " << round;
    ASSERT_NE(notices[0].find("the fifth line is here"), std::string::npos)
        << "round " << round << ": a notice from part of the notification";
    ASSERT_FALSE(fs::exists(root / "door/MSG.1")) << "round " << round;
  }
  std::printf("[ door     ] %d rounds: %d found the notification unfinished and left it; every "
              "notification delivered once, whole\n", kRounds, early);
}

/// Adds the door's last lines to MSG.1 the moment the run has read it and
/// closed it: the file the run would erase is no longer the one it read.
class DoorWritesAfterTheRead final : public test_common::InstalledFileSystem {
 public:
  explicit DoorWritesAfterTheRead(std::string path) : path_(std::move(path)) {}

  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    const int err = inner_.Open(d, p, f, m, fd);
    if (err == 0 && p == "MSG.1") notification_ = *fd;
    return err;
  }
  int Close(int fd) override {
    const int err = inner_.Close(fd);
    if (fd == notification_) {
      notification_ = -1;
      test_common::AppendFile(path_, kLastLines);
    }
    return err;
  }

 private:
  std::string path_;
  int notification_ = -1;
};

TEST(DoorWriter, ANotificationChangedAfterItsReadIsKeptAndItsNoticeTakenBack) {
  FixedClock clock;
  TempDir root;
  fs::create_directory(root / "door");
  fs::create_directory(root / "mail");
  WriteFile(root / "door/MSG.1", kFirstLines);
  InProcessRun run;
  {
    DoorWritesAfterTheRead door(root / "door/MSG.1");
    run = RunWordpostIn(root.path());
  }
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(ReadFile(root / "door/MSG.1"), kFirstLines + kLastLines) << "the door's lines are lost";
  EXPECT_TRUE(Snapshot(root / "mail").empty()) << "the notice of the incomplete read stays";
  EXPECT_NE(run.console.find("MSG.1 changed while it was read: its message taken back, kept for the "
                             "next run"),
            std::string::npos)
      << run.console;

  InProcessRun next = RunWordpostIn(root.path());
  EXPECT_EQ(next.exitCode, 0) << next.console;
  EXPECT_TRUE(Snapshot(root / "door").empty());
  std::vector<std::string> notices = Notices(root / "mail");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("the last line the door wrote"), std::string::npos);
}

/// Another player's notification of the same size written over MSG.1 in
/// place the moment the run has read it, its modification time set back
/// as it was (touch -d): inode, size and modification time all as read.
class RewrittenInPlaceAfterTheRead final : public test_common::InstalledFileSystem {
 public:
  RewrittenInPlaceAfterTheRead(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}

  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    const int err = inner_.Open(d, p, f, m, fd);
    if (err == 0 && p == "MSG.1" && !done_) notification_ = *fd;
    return err;
  }
  int Close(int fd) override {
    const int err = inner_.Close(fd);
    if (fd == notification_) {
      notification_ = -1;
      done_ = true;
      struct stat before {};
      ::stat(path_.c_str(), &before);
      ::usleep(20000);  // past the clock tick the change time is taken from
      const int w = ::open(path_.c_str(), O_WRONLY);
      (void)!::write(w, text_.data(), text_.size());
      ::close(w);
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
    }
    return err;
  }

 private:
  std::string path_, text_;
  int notification_ = -1;
  bool done_ = false;
};

TEST(DoorWriter, ANotificationRewrittenInPlaceWithItsTimeSetBackIsKeptForItsNewPlayer) {
  FixedClock clock;
  TempDir root;
  fs::create_directory(root / "door");
  fs::create_directory(root / "mail");
  const std::string first = "123456Wanda Writer\r\nx\r\ny\r\nz\r\nWanda's move\r\n";
  const std::string second = "123456Olaf Otterby\r\nx\r\ny\r\nz\r\nOlaf's move!\r\n";
  ASSERT_EQ(first.size(), second.size());
  WriteFile(root / "door/MSG.1", first);
  InProcessRun run;
  {
    RewrittenInPlaceAfterTheRead door(root / "door/MSG.1", second);
    run = RunWordpostIn(root.path());
  }
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(ReadFile(root / "door/MSG.1"), second) << "the new player's notification was erased";
  EXPECT_TRUE(Snapshot(root / "mail").empty()) << "the notice of the text read stays";
  EXPECT_NE(run.console.find("MSG.1 changed while it was read"), std::string::npos) << run.console;

  InProcessRun next = RunWordpostIn(root.path());
  EXPECT_EQ(next.exitCode, 0) << next.console;
  EXPECT_TRUE(Snapshot(root / "door").empty());
  std::vector<std::string> notices = Notices(root / "mail");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("Olaf Otterby"), std::string::npos);
}

}  // namespace
}  // namespace reliability
