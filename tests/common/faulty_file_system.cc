/*
 * Forwards file system calls to a wrapped FileSystem, behind a gate that counts each call and may
 * answer with an errno instead. The overrides share one shape: work out the path the call
 * concerns, pass it to Enter, and return at once on an error, so that a failed call does not reach
 * the inner file system; Close alone carries on. Open and LinkOpen record a descriptor's path in
 * paths_ and Close drops it, which lets calls that carry just a descriptor match a path fault.
 * Directory streams come back wrapped, so their reads pass the same gate.
 */
#include "common/faulty_file_system.h"

#include "platform/context.h"

namespace test_common {

using platform::DirEntry;
using platform::DirStream;
using platform::FileStat;
using platform::FileSystem;
using platform::InstallFileSystem;

namespace {

/// Directory reads of a wrapped stream count as kReadDir of their owner,
/// on the path the stream was opened by.
class FaultyDirStream final : public DirStream {
 public:
  // Holds a reference to the owner, so the stream must be gone before the FaultyFileSystem that
  // opened it.
  FaultyDirStream(FaultyFileSystem& owner, std::unique_ptr<DirStream> inner, std::string path)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}
  int Next(DirEntry* entry, bool* end) override {
    // An injected error leaves the inner stream where it was: the next successful call gets the
    // entry held back here. The call that reports the end is counted too.
    if (const int err = owner_.Enter(FsCall::kReadDir, {path_})) return err;
    return inner_->Next(entry, end);
  }

 private:
  FaultyFileSystem& owner_;
  std::unique_ptr<DirStream> inner_;
  std::string path_;
};

}  // namespace

// Calls go to `inner`, not to what was installed before, so a second wrapper made with the default
// argument replaces the first instead of stacking on it.
FaultyFileSystem::FaultyFileSystem(FileSystem& inner)
    : inner_(inner), before_(InstallFileSystem(this)) {}

// Nested wrappers must be destroyed in reverse order of their making; otherwise the later one
// would put back a pointer to one already gone.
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

// An armed FailAt is measured against these counters, so a reset makes it due again: with n = 3,
// the third call after the reset fails, even if an earlier third call already did.
void FaultyFileSystem::ResetCounts() {
  total_ = 0;
  byKind_.fill(0);
  injected_ = 0;
  writeSizes_.clear();
}

void FaultyFileSystem::FailOnPath(std::string nameOrSuffix, int err, FsCall kind) {
  pathFault_ = std::move(nameOrSuffix);
  pathErr_ = err;
  pathKind_ = kind;
}

// The view points into paths_ and holds until that entry is erased or given a new path. An unknown
// descriptor, AT_FDCWD included, yields an empty view.
std::string_view FaultyFileSystem::PathOf(int fd) const {
  const auto it = paths_.find(fd);
  return it != paths_.end() ? std::string_view(it->second) : std::string_view();
}

// With `dir` opened as "/tmp/a", "7.msg" becomes "/tmp/a/7.msg" and "." becomes "/tmp/a"; an
// absolute path ignores `dir`, and under an unknown directory the path stays as given.
std::string FaultyFileSystem::PathAt(int dir, const std::string& path) const {
  const std::string_view base = PathOf(dir);
  if (base.empty() || path.starts_with('/')) return path;
  if (path == ".") return std::string(base);
  return std::string(base) + "/" + path;
}

// `kind` must be a real kind: kAny would index one past the end of byKind_.
int FaultyFileSystem::Enter(FsCall kind, std::initializer_list<std::string_view> paths) {
  if (hook_) hook_(total_ + 1, kind);
  ++total_;
  const std::uint64_t nth = ++byKind_[static_cast<std::size_t>(kind)];
  if (failAt_ != 0 && (failKind_ == FsCall::kAny || failKind_ == kind)) {
    // A fault on any kind goes by the overall call number, one on a single kind by that kind's own
    // number.
    const std::uint64_t count = failKind_ == FsCall::kAny ? total_ : nth;
    // Subtracting, rather than adding failAt_ and failCount_, keeps a count of UINT64_MAX from
    // overflowing. With n = 3 and count = 2, calls 3 and 4 fail (0 and 1 are below 2) and call 5
    // passes.
    if (count >= failAt_ && count - failAt_ < failCount_) {
      ++injected_;
      return failErr_;
    }
  }
  // The empty check is what disarms the fault, since every string ends with "". The match is on
  // plain characters, not path components: "7.msg" also hits "17.msg".
  if (!pathFault_.empty() && (pathKind_ == FsCall::kAny || pathKind_ == kind)) {
    for (std::string_view p : paths) {
      if (!p.empty() && p.ends_with(pathFault_)) {
        ++injected_;
        return pathErr_;
      }
    }
  }
  return 0;
}

int FaultyFileSystem::Open(int dir, const std::string& path, int flags, unsigned mode, int* fd) {
  std::string at = PathAt(dir, path);
  if (const int err = Enter(FsCall::kOpen, {at})) return err;
  const int err = inner_.Open(dir, path, flags, mode, fd);
  // Overwrites whatever path an earlier use of the same descriptor number left.
  if (err == 0) paths_[*fd] = std::move(at);
  return err;
}

int FaultyFileSystem::Read(int fd, void* buf, std::size_t count, std::size_t* done) {
  if (const int err = Enter(FsCall::kRead, {PathOf(fd)})) return err;
  return inner_.Read(fd, buf, count, done);
}

int FaultyFileSystem::Write(int fd, const void* buf, std::size_t count, std::size_t* done) {
  // Noted before the gate, so the sizes of failed writes are listed too.
  writeSizes_.push_back(count);
  if (const int err = Enter(FsCall::kWrite, {PathOf(fd)})) return err;
  return inner_.Write(fd, buf, count, done);
}

int FaultyFileSystem::ReadAt(int fd, void* buf, std::size_t count, std::int64_t offset, std::size_t* done) {
  if (const int err = Enter(FsCall::kReadAt, {PathOf(fd)})) return err;
  return inner_.ReadAt(fd, buf, count, offset, done);
}

int FaultyFileSystem::WriteAt(int fd, const void* buf, std::size_t count, std::int64_t offset, std::size_t* done) {
  writeSizes_.push_back(count);
  if (const int err = Enter(FsCall::kWriteAt, {PathOf(fd)})) return err;
  return inner_.WriteAt(fd, buf, count, offset, done);
}

int FaultyFileSystem::Seek(int fd, std::int64_t offset, int whence, std::int64_t* pos) {
  if (const int err = Enter(FsCall::kSeek, {PathOf(fd)})) return err;
  return inner_.Seek(fd, offset, whence, pos);
}

int FaultyFileSystem::Sync(int fd) {
  if (const int err = Enter(FsCall::kSync, {PathOf(fd)})) return err;
  return inner_.Sync(fd);
}

int FaultyFileSystem::Close(int fd) {
  // The descriptor goes either way, as close(2) on Linux.
  const int err = Enter(FsCall::kClose, {PathOf(fd)});
  // Erased only after Enter has used the view of this path. Descriptor numbers are reused, so an
  // entry left behind could lend its path to another file.
  paths_.erase(fd);
  const int real = inner_.Close(fd);
  // The injected error takes precedence over the real result.
  return err != 0 ? err : real;
}

int FaultyFileSystem::Stat(int dir, const std::string& path, bool followLinks, FileStat* st) {
  if (const int err = Enter(FsCall::kStat, {PathAt(dir, path)})) return err;
  return inner_.Stat(dir, path, followLinks, st);
}

int FaultyFileSystem::StatOpen(int fd, FileStat* st) {
  if (const int err = Enter(FsCall::kStatOpen, {PathOf(fd)})) return err;
  return inner_.StatOpen(fd, st);
}

int FaultyFileSystem::OpenDir(int dir, const std::string& path, std::unique_ptr<DirStream>* stream) {
  std::string at = PathAt(dir, path);
  if (const int err = Enter(FsCall::kOpenDir, {at})) return err;
  std::unique_ptr<DirStream> inner;
  const int err = inner_.OpenDir(dir, path, &inner);
  if (err == 0) *stream = std::make_unique<FaultyDirStream>(*this, std::move(inner), std::move(at));
  return err;
}

int FaultyFileSystem::Unlink(int dir, const std::string& path) {
  if (const int err = Enter(FsCall::kUnlink, {PathAt(dir, path)})) return err;
  return inner_.Unlink(dir, path);
}

int FaultyFileSystem::Rename(int dir, const std::string& from, const std::string& to) {
  // Both names are offered to the path fault, and either one can trigger it. paths_ is left alone,
  // so descriptors already open keep their old path.
  if (const int err = Enter(FsCall::kRename, {PathAt(dir, from), PathAt(dir, to)})) return err;
  return inner_.Rename(dir, from, to);
}

int FaultyFileSystem::RenameNoReplace(int dir, const std::string& from, const std::string& to) {
  if (const int err = Enter(FsCall::kRenameNoReplace, {PathAt(dir, from), PathAt(dir, to)})) return err;
  return inner_.RenameNoReplace(dir, from, to);
}

int FaultyFileSystem::Link(int dir, const std::string& from, const std::string& to) {
  if (const int err = Enter(FsCall::kLink, {PathAt(dir, from), PathAt(dir, to)})) return err;
  return inner_.Link(dir, from, to);
}

int FaultyFileSystem::LinkOpen(int fd, int dir, const std::string& to) {
  std::string at = PathAt(dir, to);
  // Matches the path the descriptor has so far as well as the new name.
  if (const int err = Enter(FsCall::kLinkOpen, {PathOf(fd), at})) return err;
  const int err = inner_.LinkOpen(fd, dir, to);
  if (err == 0) paths_[fd] = std::move(at);  // the unnamed file is `to` from now on
  return err;
}

int FaultyFileSystem::Truncate(int fd, std::int64_t size) {
  if (const int err = Enter(FsCall::kTruncate, {PathOf(fd)})) return err;
  return inner_.Truncate(fd, size);
}

int FaultyFileSystem::SyncFileSystem(int fd) {
  if (const int err = Enter(FsCall::kSyncFileSystem, {PathOf(fd)})) return err;
  return inner_.SyncFileSystem(fd);
}

int FaultyFileSystem::Lease(int fd, bool take) {
  if (const int err = Enter(FsCall::kLease, {PathOf(fd)})) return err;
  return inner_.Lease(fd, take);
}

int FaultyFileSystem::Lock(int fd, LockRequest request) {
  if (const int err = Enter(FsCall::kLock, {PathOf(fd)})) return err;
  return inner_.Lock(fd, request);
}

int FaultyFileSystem::LockRange(int fd, RangeLockKind kind, bool exclusive, std::int64_t start,
                                std::int64_t length, LockRequest request) {
  if (const int err = Enter(FsCall::kLockRange, {PathOf(fd)})) return err;
  return inner_.LockRange(fd, kind, exclusive, start, length, request);
}

int FaultyFileSystem::FileSystemType(int fd, std::uint64_t* type) {
  if (const int err = Enter(FsCall::kFileSystemType, {PathOf(fd)})) return err;
  return inner_.FileSystemType(fd, type);
}

// The queue has no path here, so a path fault cannot hit this call, RemoveWatch or
// ReadWatchEvents; they fail by call number only. AddWatch does match, on the watched directory's
// path.
int FaultyFileSystem::OpenWatchQueue(int* queue) {
  if (const int err = Enter(FsCall::kOpenWatchQueue)) return err;
  return inner_.OpenWatchQueue(queue);
}

int FaultyFileSystem::AddWatch(int queue, int dir, int* watch) {
  if (const int err = Enter(FsCall::kAddWatch, {PathOf(dir)})) return err;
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
