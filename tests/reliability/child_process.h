#pragma once
// The real binaries as child processes: started with fork/exec in a given
// directory, stdin from a file or /dev/null, stdout and stderr to files (so
// no terminal: no waits), killed when they outlive a deadline, with their
// resource usage from wait4 (peak RSS).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "files.h"

namespace reliability {

inline std::string BinPath(const std::string& name) {
  const char* dir = std::getenv("WORDPOST_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

struct ChildResult {
  int exitCode = -1;     // 128 + signal when killed by one
  bool timedOut = false;
  long maxRssKb = 0;     // peak resident set of the child
  std::string out, err;
};

class Child {
 public:
  /// Starts binary with args in cwd; stdin from stdinPath (or /dev/null).
  Child(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
        const std::string& stdinPath = "/dev/null") {
    static std::atomic<int> serial{0};
    const std::string tag = std::to_string(::getpid()) + "." + std::to_string(++serial);
    outPath_ = "/tmp/wprel-child-" + tag + ".out";
    errPath_ = "/tmp/wprel-child-" + tag + ".err";
    pid_ = ::fork();
    if (pid_ == 0) {
      int in = ::open(stdinPath.c_str(), O_RDONLY);
      int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(binary.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// Waits for the end, killing the child after `seconds`.
  ChildResult Wait(int seconds = 120) {
    ChildResult r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    struct rusage usage {};
    for (;;) {
      pid_t got = ::wait4(pid_, &status, WNOHANG, &usage);
      if (got == pid_) break;
      if (got < 0) return r;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        r.timedOut = true;
        ::wait4(pid_, &status, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.maxRssKb = usage.ru_maxrss;
    r.out = ReadFile(outPath_);
    r.err = ReadFile(errPath_);
    ::unlink(outPath_.c_str());
    ::unlink(errPath_.c_str());
    return r;
  }

 private:
  pid_t pid_ = -1;
  std::string outPath_, errPath_;
};

inline ChildResult RunChild(const std::string& binary, const std::vector<std::string>& args,
                            const std::string& cwd, const std::string& stdinPath = "/dev/null",
                            int seconds = 120) {
  return Child(binary, args, cwd, stdinPath).Wait(seconds);
}

}  // namespace reliability
