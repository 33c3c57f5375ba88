#pragma once
// A pass-through FileSystem that writes down every call it sees (kind and
// path), so a sweep can say which call it failed: "call 7 = link 6.msg".
// Put it under the FaultyFileSystem; calls the fault seam fails never
// reach it.

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace reliability {

class CallLog final : public platform::FileSystem {
 public:
  explicit CallLog(platform::FileSystem& inner) : inner_(inner) {}
  const std::vector<std::string>& calls() const { return calls_; }
  std::string Describe(std::size_t n) const {
    return n >= 1 && n <= calls_.size() ? calls_[n - 1] : "(beyond the fault-free run)";
  }

  int Open(const std::string& path, int flags, unsigned mode, int* fd) override {
    Note("open " + Base(path));
    return inner_.Open(path, flags, mode, fd);
  }
  int Read(int fd, void* buf, std::size_t count, std::size_t* done) override {
    Note("read");
    return inner_.Read(fd, buf, count, done);
  }
  int Write(int fd, const void* buf, std::size_t count, std::size_t* done) override {
    Note("write " + std::to_string(count));
    return inner_.Write(fd, buf, count, done);
  }
  int Seek(int fd, std::int64_t offset, int whence, std::int64_t* pos) override {
    Note("seek");
    return inner_.Seek(fd, offset, whence, pos);
  }
  int Sync(int fd) override {
    Note("fsync");
    return inner_.Sync(fd);
  }
  int Close(int fd) override {
    Note("close");
    return inner_.Close(fd);
  }
  int Stat(const std::string& path, platform::FileStat* st) override {
    Note("stat " + Base(path));
    return inner_.Stat(path, st);
  }
  int OpenDir(const std::string& path, std::unique_ptr<platform::DirStream>* dir) override;
  int Unlink(const std::string& path) override {
    Note("unlink " + Base(path));
    return inner_.Unlink(path);
  }
  int Rename(const std::string& from, const std::string& to) override {
    Note("rename " + Base(from) + " " + Base(to));
    return inner_.Rename(from, to);
  }
  int Link(const std::string& from, const std::string& to) override {
    Note("link " + Base(from) + " " + Base(to));
    return inner_.Link(from, to);
  }
  int SyncDir(const std::string& path) override {
    Note("fsync dir " + Base(path));
    return inner_.SyncDir(path);
  }

  void Note(std::string what) { calls_.push_back(std::move(what)); }

 private:
  static std::string Base(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  platform::FileSystem& inner_;
  std::vector<std::string> calls_;
};

namespace detail {
class LoggedDirStream final : public platform::DirStream {
 public:
  LoggedDirStream(CallLog& log, std::unique_ptr<platform::DirStream> inner)
      : log_(log), inner_(std::move(inner)) {}
  int Next(platform::DirEntry* entry, bool* end) override {
    log_.Note("readdir");
    return inner_->Next(entry, end);
  }

 private:
  CallLog& log_;
  std::unique_ptr<platform::DirStream> inner_;
};
}  // namespace detail

inline int CallLog::OpenDir(const std::string& path, std::unique_ptr<platform::DirStream>* dir) {
  Note("opendir " + Base(path));
  int err = inner_.OpenDir(path, dir);
  if (err == 0 && *dir) *dir = std::make_unique<detail::LoggedDirStream>(*this, std::move(*dir));
  return err;
}

}  // namespace reliability
