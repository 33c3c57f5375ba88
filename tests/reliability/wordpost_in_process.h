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
  // Unnamed, outside the run's directories: the sweeps watch those.
  int fd = ::open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {  // no unnamed files there: a temp name, gone at once
    std::string name = (fs::temp_directory_path() / "wordpost-console-XXXXXX").string();
    fd = ::mkstemp(name.data());
    ::unlink(name.c_str());
  }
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
  char buf[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buf, sizeof buf, at);
    if (got <= 0) break;
    run.console.append(buf, static_cast<std::size_t>(got));
    at += got;
  }
  ::close(fd);
  return run;
}

}  // namespace reliability
