#pragma once
// One wordpost run inside the test process: the run sequence of the driver
// library with the plain console written to a file, the host's environment
// answers, and the current directory (where the log goes) set for the run.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/wordpost_run.h"
#include "files.h"
#include "platform/console.h"
#include "platform/context.h"

namespace reliability {

struct InProcessRun {
  int exitCode = -1;
  std::string console;  // UTF-8 plain lines
};

/// Runs `wordpost door mail` with `cwd` as the current directory.
inline InProcessRun RunWordpostIn(const std::string& cwd,
                                  std::vector<std::string> params = {"door", "mail"}) {
  InProcessRun run;
  const std::string out = cwd + "/.console";
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string before = fs::current_path().string();
  fs::current_path(cwd);
  {
    platform::Console console(fd, platform::ConsoleMode::kPlain);  // plain: no waits
    platform::Console* before = platform::InstallConsole(&console);
    run.exitCode = driver::RunWordpost(params);
    console.Restore();
    platform::InstallConsole(before);
  }
  fs::current_path(before);
  ::close(fd);
  run.console = ReadFile(out);
  fs::remove(out);
  return run;
}

}  // namespace reliability
