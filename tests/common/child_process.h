#pragma once
// The real binaries as child processes: started in a given directory, stdin
// from a file (or /dev/null), stdout and stderr to files (so no terminal: no
// waits), killed when they outlive a deadline, with their peak RSS.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_util.h"
#include "common/temp_dir.h"

extern char** environ;

namespace test_common {

/// A program built into WORDPOST_BIN_DIR.
inline std::string BinPath(const std::string& name) {
  const char* dir = std::getenv("WORDPOST_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct ChildSetup {
  std::string stdinPath = "/dev/null";
  /// Set on top of this process's environment; an empty value removes the name.
  EnvList env;
  /// Receives the standard output instead of the capture (opened without
  /// truncation, so devices such as /dev/full work).
  std::string stdoutPath;
};

struct ChildResult {
  int exitCode = -1;  // 128 + signal when killed by one
  bool timedOut = false;
  long maxRssKb = 0;  // peak resident set of the child
  std::string out, err;
};

class Child {
 public:
  /// Starts binary with args in cwd. Everything the child needs is built
  /// before the fork, so starting from several threads is safe.
  Child(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
        const ChildSetup& setup = {})
      : outPath_(setup.stdoutPath.empty() ? (capture_ / "out").string() : setup.stdoutPath),
        errPath_((capture_ / "err").string()) {
    captureOut_ = setup.stdoutPath.empty();

    std::vector<std::string> argStore{binary};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore(environ, environ + EnvCount());
    for (const auto& [key, value] : setup.env) {  // later entries win
      std::erase_if(envStore, [&key](const std::string& e) { return e.starts_with(key + "="); });
      if (!value.empty()) envStore.push_back(key + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int outFlags = O_WRONLY | O_CREAT | (captureOut_ ? O_TRUNC : 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      int in = ::open(setup.stdinPath.c_str(), O_RDONLY);
      int out = ::open(outPath_.c_str(), outFlags, 0600);
      int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// Waits for the end, killing the child after `seconds`.
  ChildResult Wait(int seconds = 120) {
    ChildResult r;
    if (pid_ < 0) return r;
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
    if (captureOut_) r.out = ReadFileText(outPath_);
    r.err = ReadFileText(errPath_);
    return r;
  }

 private:
  static std::size_t EnvCount() {
    std::size_t n = 0;
    while (environ[n] != nullptr) ++n;
    return n;
  }

  TempDir capture_;
  std::string outPath_, errPath_;
  bool captureOut_ = true;
  pid_t pid_ = -1;
};

/// Output split on "\n" (a final "\n" makes no empty last line).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline ChildResult RunChild(const std::string& binary, const std::vector<std::string>& args,
                            const std::string& cwd, const ChildSetup& setup = {},
                            int seconds = 120) {
  return Child(binary, args, cwd, setup).Wait(seconds);
}

}  // namespace test_common
