// A real full disk: the e-mail directory on a small tmpfs that the test
// mounts (root, or a user allowed to mount; otherwise the test is skipped
// and says so). Out of blocks, then out of inodes, a run keeps every
// notification it could not deliver, writes no partial message, and once
// space is back the next run delivers each kept one exactly once.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "files.h"
#include "fixed_clock.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

constexpr int kNotifications = 12;

std::string Notification(int i) {
  return "123456Player " + std::to_string(i) + "\r\nx\r\ny\r\nz\r\nYour move in game " +
         std::to_string(i) + "\r\n";
}

/// A tmpfs mounted on a fresh directory for the life of the object.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& dir, const std::string& options) : dir_(dir) {
    fs::create_directory(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

/// The notice bytes a run writes for notification i (clock fixed).
std::map<std::string, std::string> ReferenceNotices() {
  TempDir root;
  fs::create_directory(root / "door");
  fs::create_directory(root / "mail");
  for (int i = 1; i <= kNotifications; ++i) WriteFile(root / ("door/MSG." + std::to_string(i)), Notification(i));
  EXPECT_EQ(RunWordpostIn(root.path()).exitCode, 0);
  std::map<std::string, std::string> byRecipient;
  for (auto& [name, bytes] : Snapshot(root / "mail")) byRecipient[std::string(bytes.c_str() + 36)] = bytes;
  EXPECT_EQ(byRecipient.size(), static_cast<std::size_t>(kNotifications));
  return byRecipient;
}

/// Each notification delivered once as a whole notice or kept untouched.
int CheckDeliveredOrKept(const std::string& root, const std::map<std::string, std::string>& ref) {
  auto door = Snapshot(root + "/door");
  std::map<std::string, int> noticesTo;
  for (auto& [name, bytes] : Snapshot(root + "/mail")) {
    if (name == "filler" || name == "lost+found") continue;
    EXPECT_NE(name[0], '.') << "hidden leftover " << name;
    std::string to = bytes.size() > 72 ? std::string(bytes.c_str() + 36) : "";
    auto it = ref.find(to);
    EXPECT_TRUE(it != ref.end() && it->second == bytes) << name << " is partial or damaged";
    ++noticesTo[to];
  }
  int kept = 0;
  for (int i = 1; i <= kNotifications; ++i) {
    const std::string name = "MSG." + std::to_string(i);
    const std::string to = "Player " + std::to_string(i);
    if (door.count(name)) {
      ++kept;
      EXPECT_EQ(door[name], Notification(i)) << name << " changed";
      EXPECT_EQ(noticesTo[to], 0) << name << " kept and delivered";
    } else {
      EXPECT_EQ(noticesTo[to], 1) << name << " erased without exactly one notice";
    }
  }
  return kept;
}

struct FullCase {
  const char* name;
  const char* options;  // tmpfs mount options
  bool fill;            // take most blocks with a filler file first
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class DiskFull : public ::testing::TestWithParam<FullCase> {
 protected:
  FixedClock clock_;
};

TEST_P(DiskFull, KeepsWhatItCannotDeliverAndDeliversItOnceLater) {
  const FullCase& c = GetParam();
  const auto ref = ReferenceNotices();
  TempDir root;
  fs::create_directory(root / "door");
  SmallTmpfs tmpfs(root / "mail", c.options);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << tmpfs.error() << "): disk-full test skipped";
  for (int i = 1; i <= kNotifications; ++i) WriteFile(root / ("door/MSG." + std::to_string(i)), Notification(i));
  if (c.fill) {
    // Leave about four pages: a few notices fit, the rest do not.
    std::string filler(48 * 1024, 'f');
    WriteFile(root / "mail/filler", filler);
    ASSERT_EQ(ReadFile(root / "mail/filler").size(), filler.size());
  }

  InProcessRun full = RunWordpostIn(root.path());
  EXPECT_EQ(full.exitCode, 0) << full.console;
  const int kept = CheckDeliveredOrKept(root.path(), ref);
  EXPECT_GT(kept, 0) << "the disk never filled up";
  EXPECT_LT(kept, kNotifications) << "nothing fitted";
  EXPECT_NE(full.console.find("kept for the next run"), std::string::npos) << full.console;
  const std::string log = ReadFile(root / "wordpost.log");
  EXPECT_NE(log.find("not written (error "), std::string::npos) << log;
  EXPECT_NE(log.find("Finished!"), std::string::npos);

  // Space again (the filler goes, or the delivered notices are taken away
  // as a tosser would): the next run delivers every kept notification, once.
  fs::create_directory(root / "tossed");
  if (c.fill) fs::remove(root / "mail/filler");
  int runs = 0;
  for (; !Snapshot(root / "door").empty() && runs < kNotifications; ++runs) {
    for (auto& [name, bytes] : Snapshot(root / "mail")) {
      WriteFile(root / ("tossed/" + std::to_string(runs) + "-" + name), bytes);
      fs::remove(root / ("mail/" + name));
    }
    InProcessRun again = RunWordpostIn(root.path());
    EXPECT_EQ(again.exitCode, 0) << again.console;
    EXPECT_LT(Snapshot(root / "door").size(), static_cast<std::size_t>(kept)) << "no progress";
  }
  EXPECT_TRUE(Snapshot(root / "door").empty()) << "still kept after space came back";
  std::map<std::string, int> noticesTo;
  for (const char* dir : {"mail", "tossed"}) {
    for (auto& [name, bytes] : Snapshot(root / dir)) {
      std::string to = bytes.size() > 72 ? std::string(bytes.c_str() + 36) : "";
      auto it = ref.find(to);
      EXPECT_TRUE(it != ref.end() && it->second == bytes) << dir << "/" << name << " is partial or damaged";
      ++noticesTo[to];
    }
  }
  for (auto& [to, bytes] : ref) EXPECT_EQ(noticesTo[to], 1) << to;
  std::printf("[ disk     ] %s: %d of %d notifications kept on the full disk, all delivered once "
              "by %d later run(s) as space came back\n", c.name, kept, kNotifications, runs);
}

INSTANTIATE_TEST_SUITE_P(Tmpfs, DiskFull,
                         ::testing::Values(FullCase{"OutOfBlocks", "size=64k", true},
                                           FullCase{"OutOfInodes", "nr_inodes=6", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
