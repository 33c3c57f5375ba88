#pragma once
// A FileSystem that hands every call to another one; a test wrapper derives
// from it and overrides only the calls it changes.

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/file_system.h"

namespace test_common {

class ForwardingFileSystem : public platform::FileSystem {
 public:
  explicit ForwardingFileSystem(platform::FileSystem& inner = platform::RealFileSystem())
      : inner_(inner) {}

  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override { return inner_.Open(d, p, f, m, fd); }
  int Read(int fd, void* b, std::size_t c, std::size_t* n) override { return inner_.Read(fd, b, c, n); }
  int Write(int fd, const void* b, std::size_t c, std::size_t* n) override { return inner_.Write(fd, b, c, n); }
  int ReadAt(int fd, void* b, std::size_t c, std::int64_t o, std::size_t* n) override {
    return inner_.ReadAt(fd, b, c, o, n);
  }
  int WriteAt(int fd, const void* b, std::size_t c, std::int64_t o, std::size_t* n) override {
    return inner_.WriteAt(fd, b, c, o, n);
  }
  int Seek(int fd, std::int64_t o, int w, std::int64_t* p) override { return inner_.Seek(fd, o, w, p); }
  int Sync(int fd) override { return inner_.Sync(fd); }
  int Close(int fd) override { return inner_.Close(fd); }
  int Stat(int d, const std::string& p, bool f, platform::FileStat* st) override { return inner_.Stat(d, p, f, st); }
  int StatOpen(int fd, platform::FileStat* st) override { return inner_.StatOpen(fd, st); }
  int OpenDir(int d, const std::string& p, std::unique_ptr<platform::DirStream>* s) override {
    return inner_.OpenDir(d, p, s);
  }
  int Unlink(int d, const std::string& p) override { return inner_.Unlink(d, p); }
  int Rename(int d, const std::string& a, const std::string& b) override { return inner_.Rename(d, a, b); }
  int RenameNoReplace(int d, const std::string& a, const std::string& b) override {
    return inner_.RenameNoReplace(d, a, b);
  }
  int Link(int d, const std::string& a, const std::string& b) override { return inner_.Link(d, a, b); }
  int LinkOpen(int fd, int d, const std::string& to) override { return inner_.LinkOpen(fd, d, to); }
  int Truncate(int fd, std::int64_t size) override { return inner_.Truncate(fd, size); }
  int SyncFileSystem(int fd) override { return inner_.SyncFileSystem(fd); }
  int Lease(int fd, bool take) override { return inner_.Lease(fd, take); }
  int Lock(int fd, LockRequest r) override { return inner_.Lock(fd, r); }
  int LockRange(int fd, RangeLockKind k, bool x, std::int64_t s, std::int64_t l, LockRequest r) override {
    return inner_.LockRange(fd, k, x, s, l, r);
  }
  int FileSystemType(int fd, std::uint64_t* t) override { return inner_.FileSystemType(fd, t); }
  int OpenWatchQueue(int* q) override { return inner_.OpenWatchQueue(q); }
  int AddWatch(int q, int d, int* w) override { return inner_.AddWatch(q, d, w); }
  int RemoveWatch(int q, int w) override { return inner_.RemoveWatch(q, w); }
  int ReadWatchEvents(int q, std::vector<platform::WatchEvent>* e) override {
    return inner_.ReadWatchEvents(q, e);
  }

 protected:
  platform::FileSystem& inner_;
};

/// A ForwardingFileSystem that puts itself in place as the process's file
/// system for its life, and then puts back the one before: a test wrapper
/// derives from it and overrides only the calls it changes.
class InstalledFileSystem : public ForwardingFileSystem {
 public:
  explicit InstalledFileSystem(platform::FileSystem& inner = platform::RealFileSystem())
      : ForwardingFileSystem(inner), before_(platform::InstallFileSystem(this)) {}
  ~InstalledFileSystem() override { platform::InstallFileSystem(before_); }
  InstalledFileSystem(const InstalledFileSystem&) = delete;
  InstalledFileSystem& operator=(const InstalledFileSystem&) = delete;

 private:
  platform::FileSystem* before_;
};

/// A file system without change notification, as a network one: the area
/// view declines and every question is answered by the directory itself.
class UnwatchedFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int OpenWatchQueue(int*) override { return ENOSYS; }
};

/// A file system without unnamed files (O_TMPFILE), as many network ones:
/// messages are staged under hidden temp names.
class NoUnnamedFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    if ((f & O_TMPFILE) == O_TMPFILE) return EOPNOTSUPP;
    return inner_.Open(d, p, f, m, fd);
  }
};

/// A file system that cannot be synced whole (syncfs), as some network
/// ones: a group is made durable file by file, then its directory.
class NoSyncFsFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int SyncFileSystem(int) override { return ENOSYS; }
};

/// A file system without hard links and without unnamed files, as FAT or
/// SMB: the publish falls back to a named temp file.
class NoLinksFileSystem : public InstalledFileSystem {
 public:
  using InstalledFileSystem::InstalledFileSystem;
  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    if ((f & O_TMPFILE) == O_TMPFILE) return EOPNOTSUPP;
    return inner_.Open(d, p, f, m, fd);
  }
  int Link(int, const std::string&, const std::string&) override { return EPERM; }
  int LinkOpen(int, int, const std::string&) override { return EPERM; }
};

}  // namespace test_common
