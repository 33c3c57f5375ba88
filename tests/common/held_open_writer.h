#pragma once
// Another process holding a file open for writing, as a door does while it
// still writes its notification: it opens the file to append, and only when
// told to writes the rest and closes it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace test_common {

class HeldOpenWriter {
 public:
  /// Returns once the other process has the file open.
  HeldOpenWriter(const std::string& path, std::string rest) {
    if (::pipe(ready_) != 0 || ::pipe(finish_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      char c = 'r';
      (void)!::write(ready_[1], &c, 1);
      (void)!::read(finish_[0], &c, 1);
      (void)!::write(fd, rest.data(), rest.size());
      ::_exit(fd >= 0 && ::close(fd) == 0 ? 0 : 1);
    }
    char c = 0;
    if (pid_ > 0 && ::read(ready_[0], &c, 1) != 1) pid_ = -1;
  }
  ~HeldOpenWriter() {
    (void)Finish();
    for (int fd : {ready_[0], ready_[1], finish_[0], finish_[1]})
      if (fd >= 0) ::close(fd);
  }
  HeldOpenWriter(const HeldOpenWriter&) = delete;
  HeldOpenWriter& operator=(const HeldOpenWriter&) = delete;

  /// Whether the other process has the file open and waits.
  bool Holding() const { return pid_ > 0; }
  /// Lets it write the rest and close the file; true when it did so.
  bool Finish() {
    if (pid_ <= 0) return false;
    int status = 0;
    const bool told = ::write(finish_[1], "f", 1) == 1;
    const bool done = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return told && done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int ready_[2] = {-1, -1};
  int finish_[2] = {-1, -1};
  pid_t pid_ = -1;
};

}  // namespace test_common
