// The delivery journal in a door directory that others can write: whatever
// stands at the journal's name (a link, a FIFO, a directory, another
// user's file, a file others may write, a huge sparse one), every run
// still delivers each notification exactly once, leaves that thing as it
// was and says so; and no record, whoever wrote it, erases a notification
// whose notice is not in the area. Real binary, real files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/faulty_file_system.h"
#include "common/fixed_clock.h"
#include "common/power_cut_file_system.h"
#include "driver/delivery_journal.h"
#include "files.h"
#include "four_notifications.h"
#include "storedmsg/message_identity.h"
#include "storedmsg/staged_message.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

constexpr uid_t kDoorUser = 64001;   // owns the notifications
constexpr uid_t kThirdUser = 64002;  // may write the door directory, nothing more

const std::string kJournal = driver::kJournalName;

/// A record binding the notification `name` (as it is now) to the message
/// file `message` of mail/ (as it is now): what a forger would write.
driver::DeliveryRecord ForgedRecord(const std::string& root, const std::string& name, const std::string& message) {
  struct stat ns {}, ms {}, as {};
  EXPECT_EQ(::stat((root + "/door/" + name).c_str(), &ns), 0);
  EXPECT_EQ(::stat((root + "/mail/" + message).c_str(), &ms), 0);
  EXPECT_EQ(::stat((root + "/mail").c_str(), &as), 0);
  const std::string bytes = ReadFile(root + "/mail/" + message);
  driver::DeliveryRecord r;
  r.notification = name;
  r.notificationId.device = ns.st_dev;
  r.notificationId.inode = ns.st_ino;
  r.notificationId.size = ns.st_size;
  r.notificationId.modifiedNs = ns.st_mtim.tv_sec * 1000000000LL + ns.st_mtim.tv_nsec;
  r.area = {'F', as.st_dev, as.st_ino};
  r.message = storedmsg::TokenOf(
      {ms.st_ino, static_cast<std::int64_t>(bytes.size()),
       storedmsg::MessageHash(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())});
  return r;
}

/// Every notice of the four notifications there once, none else, the
/// earlier message kept, the door directory holding `left` alone.
void ExpectFourDeliveredOnce(const std::string& root, const std::set<std::string>& left) {
  std::map<std::string, int> to;
  for (auto& [name, bytes] : Snapshot(root + "/mail"))
    if (name != "4.msg" && name[0] != '.') ++to[ToNameOf(bytes)];
  EXPECT_EQ(to, (std::map<std::string, int>{
                    {"Alice Anders", 1}, {"Bob Berg", 1}, {"Carol Cole", 1}, {"Dan Dorn", 1}}));
  EXPECT_EQ(ReadFile(root + "/mail/4.msg"), kEarlierMessage);
  std::set<std::string> there;
  for (auto& [name, bytes] : Snapshot(root + "/door")) there.insert(name);
  EXPECT_EQ(there, left) << "the door directory after the run";
}

struct Squatter {
  const char* what;
  std::function<void(const std::string& root)> make;  // puts it at door/.wordpost.journal
  const char* warning;  // what the run says of it ("" for a journal that is the run's own)
};

// Something other than the run's own journal at the journal's name: every
// run delivers every notification once, leaves the thing as it is and
// warns; forged records in it erase nothing. Two runs each, the door
// writing the notifications anew between them.
TEST(HostileJournal, WhatStandsAtTheJournalsNameStopsNoDeliveryAndIsBelievedInNothing) {
  auto forged = [](const std::string& root) {
    return driver::EncodeDeliveryJournal(
        {ForgedRecord(root, "MSG.1", "4.msg"), ForgedRecord(root, "MSG.2", "4.msg")});
  };
  const Squatter squatters[] = {
      {"a symbolic link to a file of the run's", [](const std::string& root) {
         WriteFile(root + "/victim", "root's own file\n");
         ::symlink("../victim", (root + "/door/" + kJournal).c_str());
       }, "is a symbolic link"},
      {"a dangling symbolic link", [](const std::string& root) {
         ::symlink("/nonexistent/journal", (root + "/door/" + kJournal).c_str());
       }, "is a symbolic link"},
      {"a FIFO", [](const std::string& root) { ::mkfifo((root + "/door/" + kJournal).c_str(), 0666); },
       "is no regular file"},
      {"a directory", [](const std::string& root) { fs::create_directory(root + "/door/" + kJournal); },
       "is no regular file"},
      {"another user's file of forged records", [&](const std::string& root) {
         const std::string j = root + "/door/" + kJournal;
         WriteFile(j, forged(root));
         ::chown(j.c_str(), kThirdUser, kThirdUser);
         ::chmod(j.c_str(), 0600);
       }, "is another user's file"},
      {"the run's own file, writable by all, of forged records", [&](const std::string& root) {
         const std::string j = root + "/door/" + kJournal;
         WriteFile(j, forged(root));
         ::chmod(j.c_str(), 0666);
       }, "is writable by other users"},
      {"the run's own file with a second name", [&](const std::string& root) {
         const std::string j = root + "/door/" + kJournal;
         WriteFile(j, forged(root));
         ::chmod(j.c_str(), 0600);
         ::link(j.c_str(), (root + "/elsewhere").c_str());
       }, "is a file with other names (hard links)"},
  };
  for (const Squatter& s : squatters) {
    SCOPED_TRACE(s.what);
    TempDir root;
    MakeFourNotificationRun(root.path());
    s.make(root.path());
    struct stat before {};
    ASSERT_EQ(::lstat((root / ("door/" + kJournal)).c_str(), &before), 0);
    const std::string beforeBytes = S_ISREG(before.st_mode) ? ReadFile(root / ("door/" + kJournal)) : "";

    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      if (run == 2) {
        for (auto& [name, bytes] : Snapshot(root / "mail"))
          if (name != "4.msg") fs::remove(root / ("mail/" + name));
        for (auto& [name, bytes] : kFourNotifications) WriteFile(root / ("door/" + name), bytes);
      }
      ChildResult r = RunChild(BinPath("wordpost"), {"door", "mail"}, root.path());
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      ExpectFourDeliveredOnce(root.path(), {kJournal});
      EXPECT_NE(r.err.find(kJournal + " " + s.warning + ": left as it is"), std::string::npos) << r.err;
      EXPECT_NE(ReadFile(root / "wordpost.log").find(kJournal + " " + s.warning), std::string::npos);
    }
    struct stat after {};
    ASSERT_EQ(::lstat((root / ("door/" + kJournal)).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the thing at the journal's name was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(ReadFile(root / ("door/" + kJournal)), beforeBytes);
    }
    if (fs::exists(root / "victim")) {
      EXPECT_EQ(ReadFile(root / "victim"), "root's own file\n");
    }
  }
}

// In a sticky door directory (1777) the door's user owns the notifications
// and a third user, who cannot remove them, owns the journal: its records
// name MSG.1 and MSG.2 with the earlier message's identity. The run (as
// root) erases neither on the third user's word.
TEST(HostileJournal, AThirdUsersJournalInAStickyDirectoryErasesNothing) {
  TempDir root;
  MakeFourNotificationRun(root.path());
  ::chmod((root / "door").c_str(), 01777);
  for (auto& [name, bytes] : kFourNotifications) ::chown((root / ("door/" + name)).c_str(), kDoorUser, kDoorUser);
  const std::string j = root / ("door/" + kJournal);
  WriteFile(j, driver::EncodeDeliveryJournal(
                   {ForgedRecord(root.path(), "MSG.1", "4.msg"), ForgedRecord(root.path(), "MSG.2", "4.msg")}));
  ::chown(j.c_str(), kThirdUser, kThirdUser);
  ::chmod(j.c_str(), 0600);
  ChildResult r = RunChild(BinPath("wordpost"), {"door", "mail"}, root.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectFourDeliveredOnce(root.path(), {kJournal});
}

// The run's own journal (left by a run that went wrong, or written by the
// running user by hand) with records that bind MSG.1, and then MSG.1 and
// MSG.2 both, to the earlier message, whole as recorded: no record's word
// erases a notification whose own notice is not there.
TEST(HostileJournal, ARecordNamingAnotherMessageErasesNothing) {
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two records naming one message" : "one record");
    TempDir root;
    MakeFourNotificationRun(root.path());
    std::vector<driver::DeliveryRecord> records = {ForgedRecord(root.path(), "MSG.1", "4.msg")};
    if (two) records.push_back(ForgedRecord(root.path(), "MSG.2", "4.msg"));
    WriteFile(root / ("door/" + kJournal), driver::EncodeDeliveryJournal(records));
    ::chmod((root / ("door/" + kJournal)).c_str(), 0600);
    ChildResult r = RunChild(BinPath("wordpost"), {"door", "mail"}, root.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectFourDeliveredOnce(root.path(), {});
  }
}

// A 2 GiB sparse journal of the run's own: read within one group's bound,
// taken for no records, emptied; the run's memory stays small.
TEST(HostileJournal, AHugeSparseJournalIsReadWithinOneGroupsBound) {
  TempDir root;
  MakeFourNotificationRun(root.path());
  const std::string j = root / ("door/" + kJournal);
  WriteFile(j, "");
  ::chmod(j.c_str(), 0600);
  ASSERT_EQ(::truncate(j.c_str(), 2LL << 30), 0);
  ChildResult r = RunChild(BinPath("wordpost"), {"door", "mail"}, root.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectFourDeliveredOnce(root.path(), {});
  EXPECT_LT(r.maxRssKb, 64 * 1024) << "peak resident set, KiB";
}

// With a symbolic link at the journal's name, a run journals in a file of
// its own beside it. That run dies before each of its file-system calls in
// turn (in a child: _exit, no clean-up); a clean run follows, and its
// recovery finds the file beside the name: every notification delivered
// exactly once, as the bytes of a run without a death, the link as it was,
// no journal file left.
TEST(HostileJournal, AJournalBesideTheNameCarriesADeathAtAnyCall) {
  constexpr int kDied = 77;
  test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
  auto prepare = [](const std::string& root) {
    MakeFourNotificationRun(root);
    ::symlink("/nonexistent", (root + "/door/" + kJournal).c_str());
  };
  auto runDyingAt = [](const std::string& root, std::uint64_t k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      test_common::FaultyFileSystem dying;
      dying.OnCall([k](std::uint64_t n, test_common::FsCall) {
        if (n == k) ::_exit(kDied);
      });
      (void)RunWordpostIn(root);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == kDied;
  };
  std::map<std::string, std::string> reference;
  {
    TempDir root(MemoryTempBase());
    prepare(root.path());
    ASSERT_FALSE(runDyingAt(root.path(), 0));
    reference = NoticesIn(root / "mail");
    ASSERT_EQ(reference.size(), kFourNotifications.size());
  }
  int deaths = 0;
  for (std::uint64_t k = 1;; ++k) {
    SCOPED_TRACE("died before call " + std::to_string(k));
    TempDir root(MemoryTempBase());
    prepare(root.path());
    if (!runDyingAt(root.path(), k)) break;
    ++deaths;
    const InProcessRun clean = RunWordpostIn(root.path());
    ASSERT_EQ(clean.exitCode, 0) << clean.console;
    EXPECT_EQ(NoticesIn(root / "mail"), reference) << "a notice lost, twice or damaged";
    auto door = Snapshot(root / "door");
    EXPECT_EQ(door.size(), 1u) << "left in the door directory: " << door.rbegin()->first;
    EXPECT_EQ(fs::read_symlink(root / ("door/" + kJournal)), "/nonexistent");
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(deaths, 0);
  std::printf("[ journal  ] a link at the journal's name: died before each of %d calls in turn, then a "
              "clean run: every notification delivered exactly once\n", deaths);
}

// The same under power cuts (tests/common/power_cut_file_system.h): a run
// with a link at the journal's name, every state a cut can leave, then a
// clean run: every notification delivered exactly once, the link as it was.
TEST(HostileJournal, AJournalBesideTheNameCarriesAPowerCutAnywhere) {
  test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
  struct Dir {
    TempDir root{MemoryTempBase()};
    Dir() {
      MakeFourNotificationRun(root.path());
      ::symlink("/nonexistent", (root / ("door/" + kJournal)).c_str());
    }
    std::unique_ptr<test_common::PowerCutFileSystem> Simulate() {
      auto sim = std::make_unique<test_common::PowerCutFileSystem>(
          std::vector<fs::path>{root.path(), root / "door", root / "mail"}, root / ".cut-shadow");
      EXPECT_EQ(RunWordpostIn(root.path()).exitCode, 0);
      return sim;
    }
  };
  std::map<std::string, std::string> reference;
  std::size_t states = 0;
  {
    Dir dir;
    auto sim = dir.Simulate();
    states = sim->DurableStates().size();
    sim.reset();
    reference = NoticesIn(dir.root / "mail");
    ASSERT_EQ(reference.size(), kFourNotifications.size());
  }
  for (std::size_t j = 0; j < states; ++j) {
    Dir dir;
    auto sim = dir.Simulate();
    const auto cuts = sim->DurableStates();
    ASSERT_EQ(cuts.size(), states);
    SCOPED_TRACE("cut after call " + std::to_string(cuts[j].afterCall) + " (" + cuts[j].sync + ")");
    sim->CutTo(cuts[j]);
    sim.reset();
    fs::remove_all(dir.root / ".cut-shadow");
    const InProcessRun clean = RunWordpostIn(dir.root.path());
    ASSERT_EQ(clean.exitCode, 0) << clean.console;
    EXPECT_EQ(NoticesIn(dir.root / "mail"), reference) << "a notice lost, twice or damaged";
    EXPECT_EQ(Snapshot(dir.root / "door").size(), 1u) << "left in the door directory";
    EXPECT_EQ(fs::read_symlink(dir.root / ("door/" + kJournal)), "/nonexistent");
    if (::testing::Test::HasFailure()) return;
  }
  std::printf("[ journal  ] a link at the journal's name: %zu states a power cut can leave, each followed "
              "by a clean run: every notification delivered exactly once\n", states);
}

}  // namespace
}  // namespace reliability
