// The real wordpost on a real pseudo-terminal: a terminal without cursor
// addressing (TERM=dumb, or no TERM at all) gets plain lines, no cursor
// move, no screen clear, no colour; and, being a terminal, no copy of its
// warnings on standard error. A capable terminal still gets the screen.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/child_process.h"
#include "common/file_util.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct PtyRun {
  int exitCode = -1;
  std::string out;  // what the terminal received
};

/// Runs wordpost in `cwd` with its standard output on a pty and TERM set
/// to `term` (nullptr: unset); standard error goes to /dev/null.
PtyRun RunOnPty(const std::string& cwd, const char* term) {
  PtyRun run;
  const std::string bin = test_common::BinPath("wordpost");
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (term != nullptr) ::setenv("TERM", term, 1); else ::unsetenv("TERM");
    ::unsetenv("NO_COLOR");
    ::execl(bin.c_str(), bin.c_str(), "door", "mail", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      run.out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO once the child has closed the terminal
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(DumbTerminal, GetsPlainLinesWithoutCursorOrColour) {
  for (const char* term : {"dumb", static_cast<const char*>(nullptr), "xterm"}) {
    const std::string name = term != nullptr ? term : "(unset)";
    SCOPED_TRACE(name);
    test_common::TempDir root;
    fs::create_directory(root / "door");
    fs::create_directory(root / "mail");
    test_common::WriteFile(root / "door/MSG.1", "123456Sam\r\nx\r\ny\r\nz\r\nhello\r\n");
    PtyRun r = RunOnPty(root.str(), term);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Sending Message to: Sam"), std::string::npos) << r.out;
    const bool capable = name == "xterm";
    EXPECT_EQ(r.out.find("\x1b[") != std::string::npos, capable)
        << (capable ? "no screen on a capable terminal" : "escape sequences on a dumb terminal:\n") << r.out;
  }
}

}  // namespace
