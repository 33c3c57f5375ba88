#pragma once
// Work in a forked child process: another writer, a writer that dies.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace conformance {

/// Runs `work` in a forked child that ends with its result, by _exit, so
/// that nothing of the parent's (the test framework's state included) is
/// cleaned up twice; the child's exit code, or -1 when it did not exit.
inline int InChild(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace conformance
