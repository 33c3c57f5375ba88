// The fault sweep over a whole wordpost run with three notifications: each
// of its file-system calls (log, door directory, notifications, e-mail
// area) failed in turn with ENOSPC, EIO and EACCES. After every run: no
// message file is partial or damaged; each notification is either
// delivered once as a complete notice or still in the door directory
// untouched, never both; the log keeps every line written before the
// fault; the exit code and the console report are the program's; and a
// second run without faults leaves each notification delivered exactly once.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "call_log.h"
#include "fault_sweep.h"
#include "files.h"
#include "fixed_clock.h"
#include "common/faulty_file_system.h"
#include "driver/delivery_journal.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

const std::map<std::string, std::string> kNotifications = {
    {"MSG.1", "123456Alice Anders\r\nx\r\ny\r\nz\r\nYour move in game one\r\n"},
    {"MSG.2", "123456Bob Berg\r\nx\r\ny\r\nz\r\nYour move in game two\r\n"},
    {"MSG.3", "123456Carol Cole\nx\ny\nz\nYour move in game three\n"},
};
const char* const kRecipients[] = {"Alice Anders", "Bob Berg", "Carol Cole"};
const std::string kOldLog = " \r\n\xFE\xFE\xFE Lexigrid Vantor - Version 1.10 - Log File\r\n";
const std::string kOldMessage = std::string(190, '\0') + "kept\r" + '\0';

/// A fresh run directory: door/ with the three notifications, mail/ with
/// message 4, and a log with an earlier run's header.
void MakeRunDir(const std::string& root) {
  fs::create_directory(root + "/door");
  fs::create_directory(root + "/mail");
  for (auto& [name, bytes] : kNotifications) WriteFile(root + "/door/" + name, bytes);
  WriteFile(root + "/mail/4.msg", kOldMessage);
  WriteFile(root + "/wordpost.log", kOldLog);
}

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find(end, at);
    if (e == std::string::npos) {
      out.push_back(text.substr(at) + "<no line end>");
      break;
    }
    out.push_back(text.substr(at, e - at));
    at = e + end.size();
  }
  return out;
}

/// The recipient a stored notice is addressed to (offset 36).
std::string ToNameOf(const std::string& message) {
  return message.size() < 72 ? "" : std::string(message.c_str() + 36);
}

std::string RecipientOfNotification(const std::string& name) {
  const std::string& bytes = kNotifications.at(name);
  return bytes.substr(6, bytes.find_first_of("\r\n") - 6);
}

/// What a fault-free run leaves: the log and a notice per recipient.
struct Reference {
  std::string log;
  std::map<std::string, std::string> notices;  // recipient -> bytes
  std::string console;
};

/// Every property of the issue after one run; `faulted` tells whether the
/// run had a fault installed, `logBefore` is the log as the run found it.
void CheckRunDir(const std::string& root, const Reference& ref, const InProcessRun& run,
                 int err, bool faulted, const std::string& logBefore, bool tempMayStay) {
  auto door = Snapshot(root + "/door");
  auto mail = Snapshot(root + "/mail");

  // The area: the old message untouched, every other file a whole notice,
  // at most one per recipient, no hidden leftovers.
  EXPECT_EQ(mail["4.msg"], kOldMessage) << "the message already in the area changed";
  std::map<std::string, int> noticesTo;
  for (auto& [name, bytes] : mail) {
    if (name == "4.msg") continue;
    // A temp name whose removal after the publish failed stays as a hidden
    // second link to the notice: no scan sees it.
    if (!tempMayStay) {
      EXPECT_NE(name[0], '.') << "hidden leftover " << name << " in the e-mail directory";
    }
    if (name[0] == '.') continue;
    std::string to = ToNameOf(bytes);
    auto it = ref.notices.find(to);
    ASSERT_NE(it, ref.notices.end()) << name << " is no notice of this run";
    EXPECT_EQ(bytes, it->second) << name << " is partial or damaged";
    ++noticesTo[to];
  }

  // Each notification: delivered once and erased, or kept untouched and
  // not delivered; never both, never neither.
  for (auto& [name, bytes] : kNotifications) {
    const std::string to = RecipientOfNotification(name);
    bool kept = door.count(name) > 0;
    if (kept) {
      // A run that ends normally says which notification it kept (a door
      // directory that cannot be searched at all holds none).
      if (run.exitCode == 0 && run.console.find("No Processing Required") == std::string::npos) {
        EXPECT_NE(run.console.find(name + " kept for the next run"), std::string::npos)
            << name << " kept silently:\n" << run.console;
      }
      EXPECT_EQ(door[name], bytes) << name << " was changed";
      EXPECT_EQ(noticesTo[to], 0) << name << " is kept although its notice is written: the next "
                                     "run sends it a second time";
    } else {
      EXPECT_EQ(noticesTo[to], 1) << name << " was erased without exactly one notice";
    }
  }
  // The delivery journal may outlast a run that failed; the next run
  // takes it out.
  for (auto& [name, bytes] : door)
    EXPECT_TRUE(kNotifications.count(name) || (faulted && name == driver::kJournalName))
        << "unexpected entry " << name << " in the door directory";

  // The log: the old bytes, then whole lines of the fault-free run in their
  // order (with a line per kept notification), cut at a line end.
  std::string log = ReadFile(root + "/wordpost.log");
  ASSERT_EQ(log.compare(0, logBefore.size(), logBefore), 0) << "earlier log lines changed";
  std::vector<std::string> got = Lines(log.substr(logBefore.size()), "\r\n");
  std::vector<std::string> want = Lines(ref.log.substr(kOldLog.size()), "\r\n");
  std::vector<std::string> withoutKept;
  for (const std::string& l : got)
    if (l.find("kept for the next run") == std::string::npos) withoutKept.push_back(l);
  ASSERT_LE(withoutKept.size(), want.size()) << "the log has lines the fault-free run does not:\n"
                                             << log;
  for (std::size_t i = 0; i < withoutKept.size(); ++i)
    EXPECT_EQ(withoutKept[i], want[i]) << "log line " << i;
  bool finished = !got.empty() && got.back().find(" - Finished!") != std::string::npos;

  // Exit code and console: a normal end has the Finished line; an I/O
  // failure ends with the error report naming its number, and the code.
  if (run.exitCode == 0) {
    EXPECT_TRUE(finished) << "exit 0 without the Finished line";
    EXPECT_EQ(run.console.find("Error "), std::string::npos) << run.console;
  } else {
    EXPECT_TRUE(faulted) << "a run without faults failed with " << run.exitCode;
    // (A Finished line may stand: the close after it can fail.)
    const std::string report = "Error " + std::to_string(run.exitCode) + " (";
    EXPECT_NE(run.console.find(report), std::string::npos)
        << "no error report naming " << run.exitCode << ":\n" << run.console;
    switch (err) {
      case ENOSPC: EXPECT_EQ(run.exitCode, 101); break;
      case EIO: EXPECT_TRUE(run.exitCode == 100 || run.exitCode == 101) << run.exitCode; break;
      case EACCES: EXPECT_EQ(run.exitCode, 5); break;
    }
  }
}

class WordpostFaultSweep : public ::testing::Test {
 protected:
  FixedClock clock_;
};

TEST_F(WordpostFaultSweep, NoNotificationIsLostDuplicatedOrDamaged) {
  for (const SweepMode& mode : kSweepModes) {
    SCOPED_TRACE(mode.name);
    Reference ref;
    ModeFileSystem logged(mode);
    CallLog log(logged.base());
    {
      TempDir root;
      MakeRunDir(root.path());
      InProcessRun run;
      {
        test_common::FaultyFileSystem counting(log);
        run = RunWordpostIn(root.path());
      }
      ASSERT_EQ(run.exitCode, 0) << run.console;
      ref.log = ReadFile(root / "wordpost.log");
      ref.console = run.console;
      for (auto& [name, bytes] : Snapshot(root / "mail"))
        if (name != "4.msg") ref.notices[ToNameOf(bytes)] = bytes;
      ASSERT_EQ(ref.notices.size(), 3u);
      for (const char* r : kRecipients) ASSERT_TRUE(ref.notices.count(r)) << r;
    }

    int keptRuns = 0, failedRuns = 0;
    ExpectModeTaken(log, mode);
    Sweep(std::string("wordpost over three notifications, ") + mode.name, [&](int n, int err) {
      TempDir root;
      MakeRunDir(root.path());
      InProcessRun run;
      bool fired;
      {
        FaultyRun faulty(mode);
        faulty->FailAt(static_cast<std::uint64_t>(n), err);
        run = RunWordpostIn(root.path());
        fired = faulty->Injected() > 0;
      }
      SCOPED_TRACE("the failed call: " + log.Describe(static_cast<std::size_t>(n)) + ", exit " +
                   std::to_string(run.exitCode));
      const bool tempMayStay = log.Describe(static_cast<std::size_t>(n)).rfind("unlink .", 0) == 0;
      CheckRunDir(root.path(), ref, run, err, true, kOldLog, tempMayStay);
      if (run.exitCode != 0) ++failedRuns;
      if (fs::exists(root / "door/MSG.1") || fs::exists(root / "door/MSG.2") ||
          fs::exists(root / "door/MSG.3"))
        ++keptRuns;

      // The next run, without faults, delivers whatever was kept, once.
      const std::string logBefore = ReadFile(root / "wordpost.log");
      InProcessRun second = RunWordpostIn(root.path());
      EXPECT_EQ(second.exitCode, 0) << second.console;
      CheckRunDir(root.path(), ref, second, 0, false, logBefore, tempMayStay);
      EXPECT_TRUE(Snapshot(root / "door").empty()) << "a notification is still in the door directory";
      return fired;
    });
    std::printf("[ sweep    ] of the injected runs %d ended with an error number, %d kept at least "
                "one notification for the next run\n", failedRuns, keptRuns);
  }
}

}  // namespace
}  // namespace reliability
