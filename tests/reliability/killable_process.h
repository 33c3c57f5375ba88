#pragma once
// A real binary run in a child process that a test can SIGKILL at a
// moment of its choosing, which Child, run to its end, cannot be.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "fork_guard.h"

extern char** environ;

namespace reliability {

/// `args` (the binary's path first) started at once, in `dir` where it is
/// not empty, stdin from /dev/null, stdout to `outPath` and stderr to
/// `errPath`, which may be the same file.
class KillableProcess {
 public:
  using Clock = std::chrono::steady_clock;

  KillableProcess(std::vector<std::string> args, const std::string& dir, const std::string& outPath,
                  const std::string& errPath) {
    // Everything the child needs is made before the fork: other threads
    // may hold the allocator's locks at that moment.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool oneFile = errPath == outPath;
    // No file of this process is open for writing from the fork until the
    // child has closed its copies: their end is the end of `closed`.
    int closed[2] = {-1, -1};
    const bool piped = ::pipe2(closed, O_CLOEXEC) == 0;
    std::unique_lock<std::shared_mutex> forking(ForkGuard());
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // One open for one file: the two streams share its offset and do
      // not write over each other.
      const int e = oneFile ? o : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0 || e < 0 || (!dir.empty() && ::chdir(dir.c_str()) != 0)) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      // Nothing else: a file another worker is writing at this moment
      // (a notification, say) would stay open for writing in this child,
      // and that worker's own run would find it still being written. The
      // parent holds such writers back until this close (fork_guard.h).
      ::close_range(3, ~0u, 0);
      ::execve(argv[0], argv.data(), environ);
      ::_exit(127);
    }
    if (piped) {
      ::close(closed[1]);
      char c;
      if (pid_ > 0)
        while (::read(closed[0], &c, 1) < 0 && errno == EINTR) {
        }
      ::close(closed[0]);
    }
  }
  KillableProcess(const KillableProcess&) = delete;
  KillableProcess& operator=(const KillableProcess&) = delete;
  ~KillableProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  /// False where the fork failed; Wait and KillAt then give -1 and touch
  /// no pid (a waitpid or kill of -1 would reach every child of the test,
  /// or every process of its user).
  bool Started() const { return pid_ > 0; }

  /// Waits for the end, looking every `poll`, with a kill at `limit` from
  /// the start (what outlives it is stuck, not slow); the exit code, or
  /// 128 + the signal.
  int Wait(std::chrono::seconds limit, std::chrono::microseconds poll) {
    if (!Started()) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > started_ + limit) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(poll);
    }
    return Reaped(status);
  }

  /// SIGKILL at `after` from the start, unless the run has ended by then;
  /// the exit code as Wait gives it.
  int KillAt(std::chrono::microseconds after) {
    if (!Started()) return -1;
    std::this_thread::sleep_until(started_ + after);
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    return Reaped(status);
  }

  /// From the fork to the reaping.
  Clock::duration Took() const { return ended_ - started_; }

 private:
  int Reaped(int status) {
    ended_ = Clock::now();
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  Clock::time_point started_, ended_;
};

}  // namespace reliability
