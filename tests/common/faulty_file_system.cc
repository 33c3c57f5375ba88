#include "common/faulty_file_system.h"

#include "platform/context.h"

namespace test_common {

using platform::DirEntry;
using platform::DirStream;
using platform::FileStat;
using platform::FileSystem;
using platform::InstallFileSystem;

namespace {

/// Directory reads of a wrapped stream count as kReadDir of their owner.
class FaultyDirStream final : public DirStream {
 public:
  FaultyDirStream(FaultyFileSystem& owner, std::unique_ptr<DirStream> inner)
      : owner_(owner), inner_(std::move(inner)) {}
  int Next(DirEntry* entry, bool* end) override {
    if (const int err = owner_.Enter(FsCall::kReadDir)) return err;
    return inner_->Next(entry, end);
  }

 private:
  FaultyFileSystem& owner_;
  std::unique_ptr<DirStream> inner_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(FileSystem& inner)
    : inner_(inner), before_(InstallFileSystem(this)) {}

FaultyFileSystem::~FaultyFileSystem() { InstallFileSystem(before_); }

void FaultyFileSystem::FailAt(std::uint64_t n, int err, FsCall kind, bool sticky) {
  FailRange(n, sticky ? UINT64_MAX : 1, err, kind);
}

void FaultyFileSystem::FailRange(std::uint64_t n, std::uint64_t count, int err, FsCall kind) {
  failAt_ = n;
  failCount_ = count;
  failErr_ = err;
  failKind_ = kind;
}

void FaultyFileSystem::ResetCounts() {
  total_ = 0;
  byKind_.fill(0);
  injected_ = 0;
  writeSizes_.clear();
}

int FaultyFileSystem::Enter(FsCall kind) {
  if (hook_) hook_(total_ + 1, kind);
  ++total_;
  const std::uint64_t nth = ++byKind_[static_cast<std::size_t>(kind)];
  if (failAt_ == 0) return 0;
  if (failKind_ != FsCall::kAny && failKind_ != kind) return 0;
  const std::uint64_t count = failKind_ == FsCall::kAny ? total_ : nth;
  if (count >= failAt_ && count - failAt_ < failCount_) {
    ++injected_;
    return failErr_;
  }
  return 0;
}

int FaultyFileSystem::Open(int dir, const std::string& path, int flags, unsigned mode, int* fd) {
  if (const int err = Enter(FsCall::kOpen)) return err;
  return inner_.Open(dir, path, flags, mode, fd);
}

int FaultyFileSystem::Read(int fd, void* buf, std::size_t count, std::size_t* done) {
  if (const int err = Enter(FsCall::kRead)) return err;
  return inner_.Read(fd, buf, count, done);
}

int FaultyFileSystem::Write(int fd, const void* buf, std::size_t count, std::size_t* done) {
  writeSizes_.push_back(count);
  if (const int err = Enter(FsCall::kWrite)) return err;
  return inner_.Write(fd, buf, count, done);
}

int FaultyFileSystem::Seek(int fd, std::int64_t offset, int whence, std::int64_t* pos) {
  if (const int err = Enter(FsCall::kSeek)) return err;
  return inner_.Seek(fd, offset, whence, pos);
}

int FaultyFileSystem::Sync(int fd) {
  if (const int err = Enter(FsCall::kSync)) return err;
  return inner_.Sync(fd);
}

int FaultyFileSystem::Close(int fd) {
  // The descriptor goes either way, as close(2) on Linux.
  const int err = Enter(FsCall::kClose);
  const int real = inner_.Close(fd);
  return err != 0 ? err : real;
}

int FaultyFileSystem::Stat(int dir, const std::string& path, bool followLinks, FileStat* st) {
  if (const int err = Enter(FsCall::kStat)) return err;
  return inner_.Stat(dir, path, followLinks, st);
}

int FaultyFileSystem::StatOpen(int fd, FileStat* st) {
  if (const int err = Enter(FsCall::kStatOpen)) return err;
  return inner_.StatOpen(fd, st);
}

int FaultyFileSystem::OpenDir(int dir, const std::string& path, std::unique_ptr<DirStream>* stream) {
  if (const int err = Enter(FsCall::kOpenDir)) return err;
  std::unique_ptr<DirStream> inner;
  const int err = inner_.OpenDir(dir, path, &inner);
  if (err == 0) *stream = std::make_unique<FaultyDirStream>(*this, std::move(inner));
  return err;
}

int FaultyFileSystem::Unlink(int dir, const std::string& path) {
  if (const int err = Enter(FsCall::kUnlink)) return err;
  return inner_.Unlink(dir, path);
}

int FaultyFileSystem::Rename(int dir, const std::string& from, const std::string& to) {
  if (const int err = Enter(FsCall::kRename)) return err;
  return inner_.Rename(dir, from, to);
}

int FaultyFileSystem::RenameNoReplace(int dir, const std::string& from, const std::string& to) {
  if (const int err = Enter(FsCall::kRenameNoReplace)) return err;
  return inner_.RenameNoReplace(dir, from, to);
}

int FaultyFileSystem::Link(int dir, const std::string& from, const std::string& to) {
  if (const int err = Enter(FsCall::kLink)) return err;
  return inner_.Link(dir, from, to);
}

int FaultyFileSystem::LinkOpen(int fd, int dir, const std::string& to) {
  if (const int err = Enter(FsCall::kLinkOpen)) return err;
  return inner_.LinkOpen(fd, dir, to);
}

int FaultyFileSystem::Truncate(int fd, std::int64_t size) {
  if (const int err = Enter(FsCall::kTruncate)) return err;
  return inner_.Truncate(fd, size);
}

int FaultyFileSystem::SyncFileSystem(int fd) {
  if (const int err = Enter(FsCall::kSyncFileSystem)) return err;
  return inner_.SyncFileSystem(fd);
}

int FaultyFileSystem::Lease(int fd, bool take) {
  if (const int err = Enter(FsCall::kLease)) return err;
  return inner_.Lease(fd, take);
}

int FaultyFileSystem::Lock(int fd, LockRequest request) {
  if (const int err = Enter(FsCall::kLock)) return err;
  return inner_.Lock(fd, request);
}

int FaultyFileSystem::FileSystemType(int fd, std::uint64_t* type) {
  if (const int err = Enter(FsCall::kFileSystemType)) return err;
  return inner_.FileSystemType(fd, type);
}

int FaultyFileSystem::OpenWatchQueue(int* queue) {
  if (const int err = Enter(FsCall::kOpenWatchQueue)) return err;
  return inner_.OpenWatchQueue(queue);
}

int FaultyFileSystem::AddWatch(int queue, int dir, int* watch) {
  if (const int err = Enter(FsCall::kAddWatch)) return err;
  return inner_.AddWatch(queue, dir, watch);
}

int FaultyFileSystem::RemoveWatch(int queue, int watch) {
  if (const int err = Enter(FsCall::kRemoveWatch)) return err;
  return inner_.RemoveWatch(queue, watch);
}

int FaultyFileSystem::ReadWatchEvents(int queue, std::vector<platform::WatchEvent>* events) {
  if (const int err = Enter(FsCall::kReadWatchEvents)) return err;
  return inner_.ReadWatchEvents(queue, events);
}

}  // namespace test_common
