/*
 * Forwards each file-system call unchanged to an inner FileSystem, after adding a short text for
 * it to a single list kept in call order. Paths are cut to their last component, so runs in
 * different temporary directories give comparable texts. Directory streams opened through the log
 * are wrapped, which puts their reads in the same list. The list can then be searched by prefix or
 * asked for the call at a given position. The inner file system must outlive the log, and the log
 * must outlive the streams it hands out.
 */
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
  /// Whether any call so far was described starting with `prefix`.
  bool Saw(const std::string& prefix) const {
    // With a start of 0, rfind can match only at the beginning: "link " finds "link a b" but not
    // "unlink a".
    for (const std::string& c : calls_)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Counts from 1, so 1 gives calls_[0]. Zero and numbers past the end get the fixed text, which
  // lets a sweep ask about one call more than the logged run made.
  std::string Describe(std::size_t n) const {
    return n >= 1 && n <= calls_.size() ? calls_[n - 1] : "(beyond the fault-free run)";
  }

  int Open(int dir, const std::string& path, int flags, unsigned mode, int* fd) override {
    // Noted before it is forwarded, so a call that the inner file system fails is in the list too,
    // without its result.
    Note("open " + Base(path));
    return inner_.Open(dir, path, flags, mode, fd);
  }
  int Read(int fd, void* buf, std::size_t count, std::size_t* done) override {
    Note("read");
    return inner_.Read(fd, buf, count, done);
  }
  int Write(int fd, const void* buf, std::size_t count, std::size_t* done) override {
    // The size asked for, not the size done: a short write still shows the full count.
    Note("write " + std::to_string(count));
    return inner_.Write(fd, buf, count, done);
  }
  int ReadAt(int fd, void* buf, std::size_t count, std::int64_t offset, std::size_t* done) override {
    Note("pread at " + std::to_string(offset));
    return inner_.ReadAt(fd, buf, count, offset, done);
  }
  int WriteAt(int fd, const void* buf, std::size_t count, std::int64_t offset, std::size_t* done) override {
    Note("pwrite " + std::to_string(count) + " at " + std::to_string(offset));
    return inner_.WriteAt(fd, buf, count, offset, done);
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
  int Stat(int dir, const std::string& path, bool follow, platform::FileStat* st) override {
    Note((follow ? "stat " : "lstat ") + Base(path));
    return inner_.Stat(dir, path, follow, st);
  }
  int StatOpen(int fd, platform::FileStat* st) override {
    Note("fstat");
    return inner_.StatOpen(fd, st);
  }
  // Defined below the class because it creates a LoggedDirStream, which itself needs CallLog
  // complete to call Note.
  int OpenDir(int dir, const std::string& path, std::unique_ptr<platform::DirStream>* stream) override;
  int Unlink(int dir, const std::string& path) override {
    Note("unlink " + Base(path));
    return inner_.Unlink(dir, path);
  }
  int Rename(int dir, const std::string& from, const std::string& to) override {
    Note("rename " + Base(from) + " " + Base(to));
    return inner_.Rename(dir, from, to);
  }
  int RenameNoReplace(int dir, const std::string& from, const std::string& to) override {
    Note("rename-noreplace " + Base(from) + " " + Base(to));
    return inner_.RenameNoReplace(dir, from, to);
  }
  int Link(int dir, const std::string& from, const std::string& to) override {
    Note("link " + Base(from) + " " + Base(to));
    return inner_.Link(dir, from, to);
  }
  int LinkOpen(int fd, int dir, const std::string& to) override {
    // The source is an open descriptor, so only the new name can be shown.
    Note("link-open " + Base(to));
    return inner_.LinkOpen(fd, dir, to);
  }
  int Truncate(int fd, std::int64_t size) override {
    Note("truncate " + std::to_string(size));
    return inner_.Truncate(fd, size);
  }
  int SyncFileSystem(int fd) override {
    Note("syncfs");
    return inner_.SyncFileSystem(fd);
  }
  int Lease(int fd, bool take) override {
    Note(take ? "lease" : "lease back");
    return inner_.Lease(fd, take);
  }
  int Lock(int fd, LockRequest request) override {
    // Requests other than kRelease all read "lock"; the text does not tell them apart.
    Note(request == LockRequest::kRelease ? "unlock" : "lock");
    return inner_.Lock(fd, request);
  }
  int LockRange(int fd, RangeLockKind kind, bool exclusive, std::int64_t start, std::int64_t length,
                LockRequest request) override {
    // Start 100 and length 1 give "lock range 100+1"; kind and exclusive are left out.
    Note((request == LockRequest::kRelease ? "unlock range " : "lock range ") + std::to_string(start) + "+" +
         std::to_string(length));
    return inner_.LockRange(fd, kind, exclusive, start, length, request);
  }
  int FileSystemType(int fd, std::uint64_t* type) override {
    Note("statfs");
    return inner_.FileSystemType(fd, type);
  }
  int OpenWatchQueue(int* queue) override {
    Note("watch queue");
    return inner_.OpenWatchQueue(queue);
  }
  int AddWatch(int queue, int dir, int* watch) override {
    Note("add watch");
    return inner_.AddWatch(queue, dir, watch);
  }
  int RemoveWatch(int queue, int watch) override {
    Note("remove watch");
    return inner_.RemoveWatch(queue, watch);
  }
  int ReadWatchEvents(int queue, std::vector<platform::WatchEvent>* events) override {
    Note("read events");
    return inner_.ReadWatchEvents(queue, events);
  }

  // Public because LoggedDirStream adds its reads from outside the class.
  void Note(std::string what) { calls_.push_back(std::move(what)); }

 private:
  // "mail/6.msg" gives "6.msg", a path without a slash comes back whole, and one ending in a slash
  // gives an empty name.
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
    // The call that reports the end is logged like the others, so it has a position of its own in
    // the count.
    log_.Note("readdir");
    return inner_->Next(entry, end);
  }

 private:
  CallLog& log_;
  std::unique_ptr<platform::DirStream> inner_;
};
}  // namespace detail

inline int CallLog::OpenDir(int dir, const std::string& path,
                            std::unique_ptr<platform::DirStream>* stream) {
  Note("opendir " + Base(path));
  int err = inner_.OpenDir(dir, path, stream);
  // Wrapped only on success and with a stream present. The inner stream is moved into the wrapper
  // before the wrapper takes its place in *stream, so the caller still owns exactly one object.
  if (err == 0 && *stream) *stream = std::make_unique<detail::LoggedDirStream>(*this, std::move(*stream));
  return err;
}

}  // namespace reliability
