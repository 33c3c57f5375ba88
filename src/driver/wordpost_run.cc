#include "driver/wordpost_run.h"

#include <string>

#include "driver/closing_screen.h"
#include "driver/command_line.h"
#include "driver/door_notification.h"
#include "driver/environment_policy.h"
#include "driver/io_failure.h"
#include "driver/presentation.h"
#include "driver/program_info.h"
#include "driver/run_log.h"
#include "driver/turn_notice.h"
#include "platform/console.h"
#include "platform/context.h"
#include "platform/directory_lock.h"
#include "platform/door_file.h"
#include "platform/dos_files.h"
#include "platform/environment_probes.h"
#include "support/string_utils.h"

namespace driver {
namespace {

using platform::Console;

constexpr const char* kInvalidOptions = "Invalid Command Line Options";
/// How long a run waits for another run over the same door directory.
constexpr int kDoorWaitMs = 60 * 1000;

// What has to happen for one notification; an I/O failure ends the run.
struct ScanOutcome {
  ResultCode failure = 0;
  std::string failedStep;
};

/// A warning line on the console (its bullet red) and the same text in the log.
ScanOutcome Warn(Console& console, RunLog& log, const Text& what) {
  std::uint8_t colour = console.Attribute() & 0x0F;
  WarningLine(console, what.view());
  console.SetTextColor(colour);
  if (console.Error() != 0) return {console.Error(), "writing to the console"};
  if (ResultCode rc = log.WriteShownLine(what); rc != 0) return {rc, "writing the log"};
  return {};
}

/// Why a notification is passed over without a notice, or nullptr when it was read.
const char* PassedOver(NotificationRead how) {
  switch (how) {
    case NotificationRead::kRead: return nullptr;
    case NotificationRead::kLink: return " is a symbolic link, no notification: passed over";
    case NotificationRead::kNotRegular: return " is no regular file: passed over";
    case NotificationRead::kBeingWritten: return " is still being written: kept for the next run";
    case NotificationRead::kTooLong: return " has no fifth line within 65536 bytes: kept for the next run";
  }
  return nullptr;
}

ScanOutcome ProcessNotification(Console& console, RunLog& log, const Text& emailDir,
                                const platform::DirSearch& found, const std::string& path) {
  const std::string& name = found.Current().name;
  DoorNotification note;
  NotificationRead how = NotificationRead::kRead;
  platform::FileStat identity;
  if (ResultCode rc = ReadFoundNotification(found, &note, &how, &identity); rc != 0) {
    return {rc, "reading " + path};
  }
  if (const char* why = PassedOver(how)) return Warn(console, log, Text(name) + why);
  console.Write("Sending Message to: ");
  console.WriteLine(note.recipient.view());
  if (console.Error() != 0) return {console.Error(), "writing to the console"};

  std::int32_t number = 0;
  ResultCode notice = WriteTurnNotice(emailDir, note.recipient, note.personalText, &number);
  if (notice != 0) {
    // Kept for the next run rather than lost: say so, in red, and go on. A
    // long name gives way, so the line still names the code and the file.
    std::string tail = " not written (error " + support::LongToText(notice).str() + "), " + name +
                       " kept for the next run";
    Text head = Text("Message to ") + note.recipient;
    std::size_t room = tail.size() < Text::kMaxLength - 11 ? Text::kMaxLength - tail.size() : 11;
    return Warn(console, log, head.Left(room) + tail);
  }
  bool changed = false;
  ResultCode rc = platform::EraseDoorFileIfUnchanged(found.EntryDir(), found.EntryName(), identity, &changed);
  if (rc != 0 || changed) {
    // The notification stays for the next run; its notice goes, or that
    // run would send it a second time.
    bool withdrawn = WithdrawTurnNotice(emailDir, number);
    const std::string fate =
        withdrawn ? "its message taken back" : "its message " + std::to_string(number) + " stays";
    if (rc != 0) return {rc, "erasing " + path + ", " + fate};
    // Written to while it was read (the door had not finished it): the
    // next run reads it whole.
    return Warn(console, log, Text(name + " changed while it was read: " + fate + ", kept for the next run"));
  }
  return {};
}

/// Every notification of the door directory in turn ("No Processing
/// Required..." when there is none): the directory open as `door` when it
/// was found, else looked up by its path. A door directory that is missing
/// or cannot be searched holds nothing.
ScanOutcome ProcessDoor(Console& console, RunLog& log, const Text& doorDir, int door,
                        const Text& emailDir) {
  bool found = false;
  platform::DirSearch search;
  const std::string pattern = "MSG.*";
  ResultCode scan = door >= 0 ? search.FindFirstIn(door, pattern, platform::kAttrArchive)
                              : search.FindFirst(doorDir.str() + pattern, platform::kAttrArchive);
  for (; scan == 0; scan = search.FindNext()) {
    found = true;
    ScanOutcome outcome =
        ProcessNotification(console, log, emailDir, search, doorDir.str() + search.Current().name);
    if (outcome.failure != 0) return outcome;
  }
  // A directory read that breaks off after the first notification leaves
  // the rest unprocessed: a failure of the run, not its normal end.
  if (found && scan != support::kNoMoreFiles) return {scan, "reading " + doorDir.str()};
  if (!found) console.WriteLine("No Processing Required...");
  return {};
}

}  // namespace

int RunWordpost(const std::vector<std::string>& params) {
  Console& console = platform::TheConsole();
  platform::EnvironmentProbes& probes = platform::Probes();
  auto consoleFailed = [&] { return ReportIoFailure(console, console.Error(), "writing to the console"); };

  EnvironmentState env = DetectEnvironment(probes);
  RunLog log(std::string(kShortName) + ".LOG");

  console.ClearScreen();
  console.SetTextColor(kWhite);
  console.WriteLine("Initializing...");
  console.WriteLine();

  ReportDesqView(console, env);
  ReportOs2(console, env, probes);
  if (env.multitaskerPresent) {
    if (!RequireShare(console, probes)) {
      return console.Error() != 0 ? consoleFailed() : 1;
    }
  } else {
    PreferShare(console, probes);
  }
  if (console.Error() != 0) return consoleFailed();

  if (!log.CanOpenFile()) {
    if (ResultCode rc = log.CreateRunLog(console); rc != 0) {
      return ReportIoFailure(console, rc, "creating the log");
    }
  }
  if (ResultCode rc = log.OpenRunLog(console); rc != 0) {
    return ReportIoFailure(console, rc, "opening the log");
  }

  if (params.size() != 2) {
    ShowInvalidOptions(console);
    if (console.Error() != 0) return consoleFailed();
    if (ResultCode rc = log.LogHalted(kInvalidOptions); rc != 0) {
      return ReportIoFailure(console, rc, "writing the log");
    }
    return 1;
  }

  Text doorDir = DirectoryParameter(params[0]);
  Text emailDir = DirectoryParameter(params[1]);
  StatusLine(console, "Initializing Operation Paramaters");
  if (console.Error() != 0) return consoleFailed();
  for (const Text& line : {Text("Lexigrid Dir: ") + doorDir, Text("Email Dir: ") + emailDir}) {
    if (ResultCode rc = log.WriteLogLine(line); rc != 0) {
      return ReportIoFailure(console, rc, "writing the log");
    }
  }
  ShowBanner(console, doorDir, emailDir);
  console.Wait(500);
  if (console.Error() != 0) return consoleFailed();

  // One run at a time per door directory: cron may start the next run while
  // this one is at work, and two runs over one directory would erase each
  // other's notifications under their feet. A run that finds the directory
  // taken waits its turn, within bounds.
  platform::DirectoryLock doorLock;
  if (doorLock.Acquire(doorDir.view(), kDoorWaitMs) == platform::DirectoryLock::Outcome::kBusy) {
    const Text what = Text("Another run is working in ") + doorDir + ", nothing done: all left for the next run";
    ScanOutcome outcome = Warn(console, log, what);
    console.CopyToStandardError(what.view());
    if (outcome.failure != 0) return ReportIoFailure(console, outcome.failure, outcome.failedStep);
  } else {
    ScanOutcome outcome = ProcessDoor(console, log, doorDir, doorLock.Descriptor(), emailDir);
    if (outcome.failure != 0) return ReportIoFailure(console, outcome.failure, outcome.failedStep);
    if (console.Error() != 0) return consoleFailed();
  }

  if (ResultCode rc = log.LogFinished(); rc != 0) {
    return ReportIoFailure(console, rc, "writing the log");
  }
  ShowClosingScreen(console);
  console.SetTextColor(kLightGrey);
  if (console.Error() != 0) return consoleFailed();
  return 0;
}

}  // namespace driver
