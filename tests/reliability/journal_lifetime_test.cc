// How long the delivery journal's records last: until nothing they bind is
// pending, and not a moment longer or shorter. A run whose notices were
// all taken back leaves no journal; a run whose erasures could not be made
// durable keeps the records, so that a power cut that undoes the erasures
// does not send the notices twice.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "common/forwarding_file_system.h"
#include "common/power_cut_file_system.h"
#include "driver/delivery_journal.h"
#include "files.h"
#include "fixed_clock.h"
#include "four_notifications.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

const std::string kJournal = driver::kJournalName;

/// Notices in the area by recipient (the earlier message left out).
std::map<std::string, int> NoticeCounts(const std::string& mail) {
  std::map<std::string, int> to;
  for (auto& [name, bytes] : Snapshot(mail))
    if (name != "4.msg" && name[0] != '.') ++to[ToNameOf(bytes)];
  return to;
}

const std::map<std::string, int> kEachOnce = {
    {"Alice Anders", 1}, {"Bob Berg", 1}, {"Carol Cole", 1}, {"Dan Dorn", 1}};

/// Journal files of any name in the door directory.
int JournalFiles(const std::string& door) {
  int n = 0;
  for (auto& [name, bytes] : Snapshot(door)) n += name.rfind(kJournal, 0) == 0;
  return n;
}

// MSG.1 read-only: its erase fails, and the group's notices are all taken
// back. Nothing of the journal is pending then: it is gone with the run,
// whatever way the run ends; the next run, MSG.1 writable again, delivers
// each notification once.
TEST(JournalLifetime, ARunWhoseNoticesWereAllTakenBackLeavesNoJournal) {
  FixedClock clock;
  TempDir root;
  MakeFourNotificationRun(root.path());
  ::chmod((root / "door/MSG.1").c_str(), 0444);
  InProcessRun first = RunWordpostIn(root.path());
  EXPECT_EQ(JournalFiles(root / "door"), 0) << "a settled journal left behind\n" << first.console;
  // Whatever was delivered was delivered once, and MSG.1 is not among it.
  EXPECT_TRUE(fs::exists(root / "door/MSG.1"));
  for (auto& [to, n] : NoticeCounts(root / "mail")) {
    EXPECT_EQ(n, 1) << to;
    EXPECT_NE(to, "Alice Anders");
  }

  ::chmod((root / "door/MSG.1").c_str(), 0644);
  InProcessRun second = RunWordpostIn(root.path());
  EXPECT_EQ(second.exitCode, 0) << second.console;
  EXPECT_EQ(NoticeCounts(root / "mail"), kEachOnce);
  EXPECT_TRUE(Snapshot(root / "door").empty());
}

/// Fails every fsync of the door directory after its first (the one that
/// makes the journal's name last): the erasures are never made durable.
class DoorSyncsFail final : public test_common::InstalledFileSystem {
 public:
  DoorSyncsFail(platform::FileSystem& inner, const std::string& door) : InstalledFileSystem(inner) {
    struct stat st {};
    ::stat(door.c_str(), &st);
    door_ = st.st_ino;
  }
  int Sync(int fd) override {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_ino == door_ && ++syncs_ > 1) return EIO;
    return inner_.Sync(fd);
  }

 private:
  ino_t door_ = 0;
  int syncs_ = 0;
};

// The door directory's fsync after the erasures fails: the run ends with
// the failure, the journal keeping the group's records. Then the power
// fails: the erasures are undone, while the journal's last bytes reached
// the disk by the file system's own writeback (its name lasted already).
// The next run's recovery finds the records and erases the notifications:
// each notice once. Had the journal been emptied despite the failed sync,
// the notices would go out twice.
TEST(JournalLifetime, RecordsStayWhileTheErasuresAreNotDurable) {
  FixedClock clock;
  TempDir root(MemoryTempBase());
  MakeFourNotificationRun(root.path());
  const std::string shadow = root / ".cut-shadow";
  auto sim = std::make_unique<test_common::PowerCutFileSystem>(
      std::vector<fs::path>{root.path(), root / "door", root / "mail"}, shadow);
  InProcessRun run;
  {
    DoorSyncsFail failing(*sim, root / "door");
    run = RunWordpostIn(root.path());
  }
  EXPECT_NE(run.exitCode, 0) << "the failed sync is the run's failure\n" << run.console;
  EXPECT_EQ(NoticeCounts(root / "mail"), kEachOnce);

  // The last state on the disk, the journal's bytes as the run left them.
  test_common::PowerCutFileSystem::DurableState cut = sim->DurableStates().back();
  auto journal = cut.dirs[1].find(kJournal);
  ASSERT_NE(journal, cut.dirs[1].end()) << "the journal's name did not last";
  journal->second.bytes = ReadFile(shadow + "/" + std::to_string(journal->second.inode));
  sim->CutTo(cut);
  sim.reset();
  fs::remove_all(shadow);
  ASSERT_EQ(Snapshot(root / "door").count("MSG.1"), 1u) << "the cut undid no erasure";

  InProcessRun clean = RunWordpostIn(root.path());
  EXPECT_EQ(clean.exitCode, 0) << clean.console;
  EXPECT_EQ(NoticeCounts(root / "mail"), kEachOnce) << "a notice twice, or lost";
  EXPECT_TRUE(Snapshot(root / "door").empty());
}

}  // namespace
}  // namespace reliability
