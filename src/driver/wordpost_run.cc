#include "driver/wordpost_run.h"

#include <string>

#include "driver/closing_screen.h"
#include "driver/command_line.h"
#include "driver/door_delivery.h"
#include "driver/environment_policy.h"
#include "driver/io_failure.h"
#include "driver/presentation.h"
#include "driver/program_info.h"
#include "driver/run_log.h"
#include "platform/console.h"
#include "platform/context.h"
#include "platform/directory_lock.h"
#include "platform/dos_files.h"
#include "platform/environment_probes.h"
#include "support/string_utils.h"

namespace driver {
namespace {

using platform::Console;

constexpr const char* kInvalidOptions = "Invalid Command Line Options";
/// How long a run waits for another run over the same door directory.
constexpr int kDoorWaitMs = 60 * 1000;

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

  // A status line that cannot be shown is a console failure, not the log's.
  if (!log.CanOpenFile()) {
    if (ResultCode rc = log.CreateRunLog(console); rc != 0) {
      return console.Error() != 0 ? consoleFailed() : ReportIoFailure(console, rc, "creating the log");
    }
  }
  if (ResultCode rc = log.OpenRunLog(console); rc != 0) {
    return console.Error() != 0 ? consoleFailed() : ReportIoFailure(console, rc, "opening the log");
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
  switch (doorLock.Acquire(doorDir.view(), kDoorWaitMs)) {
    case platform::DirectoryLock::Outcome::kBusy: {
      const Text what = Text("Another run is working in ") + doorDir + ", nothing done: all left for the next run";
      if (RunOutcome o = Warn(console, log, what); o.failure != 0)
        return ReportIoFailure(console, o.failure, o.failedStep, o.error);
      break;
    }
    case platform::DirectoryLock::Outcome::kUnreadable:
      return ReportIoFailure(console, doorLock.Error(), "reading " + doorDir.str());
    case platform::DirectoryLock::Outcome::kNoDirectory:
      // Nothing to do, as for an empty one; but a mistyped path would go
      // unnoticed for ever, so say which.
      if (RunOutcome o = Warn(console, log, doorDir + " does not exist: no notifications"); o.failure != 0)
        return ReportIoFailure(console, o.failure, o.failedStep, o.error);
      [[fallthrough]];
    case platform::DirectoryLock::Outcome::kTaken:
    case platform::DirectoryLock::Outcome::kUnavailable: {
      RunOutcome outcome = DeliverDoor(console, log, doorDir, doorLock.Descriptor(), emailDir);
      if (outcome.failure != 0)
        return ReportIoFailure(console, outcome.failure, outcome.failedStep, outcome.error);
      if (console.Error() != 0) return consoleFailed();
      break;
    }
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
