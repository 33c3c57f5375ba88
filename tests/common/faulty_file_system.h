#pragma once
// The fault seam: a FileSystem wrapper that counts every call and fails a
// chosen one with a chosen errno, to prove that no failure loses or corrupts
// data. Typical sweep:
//
//   for (int n = 1;; ++n) {
//     FaultyFileSystem faulty;           // installs itself
//     faulty.FailAt(n, ENOSPC);          // the nth call of any kind
//     RunOperation();
//     CheckNothingLost();
//     if (n > faulty.Calls()) break;     // the run made fewer calls: done
//   }
//
// or fails every call on one file of several (FailOnPath), to prove what
// a failure in that file alone does to the others.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace test_common {

enum class FsCall : std::uint8_t {
  kOpen, kRead, kWrite, kReadAt, kWriteAt, kSeek, kSync, kClose, kStat, kStatOpen, kOpenDir, kReadDir,
  kUnlink, kRename, kRenameNoReplace, kLink, kLinkOpen, kTruncate, kSyncFileSystem, kLease, kLock, kLockRange,
  kFileSystemType, kOpenWatchQueue, kAddWatch, kRemoveWatch, kReadWatchEvents,
  kAny  // in FailAt and FailOnPath: a call of any kind
};
inline constexpr std::size_t kFsCallKinds = static_cast<std::size_t>(FsCall::kAny);

class FaultyFileSystem final : public platform::FileSystem {
 public:
  /// Wraps `inner` (the real file system by default) and installs itself as
  /// Files(); the destructor puts back what was installed before.
  explicit FaultyFileSystem(platform::FileSystem& inner = platform::RealFileSystem());
  ~FaultyFileSystem() override;
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  /// Fails the nth call (from 1) of `kind` with `err`; with `sticky` every
  /// such call from the nth on fails. n of 0 disarms. A failed close still
  /// closes the descriptor; a failed call has no other effect.
  void FailAt(std::uint64_t n, int err, FsCall kind = FsCall::kAny, bool sticky = false);
  /// Fails `count` calls of `kind` in a row, from the nth on.
  void FailRange(std::uint64_t n, std::uint64_t count, int err, FsCall kind = FsCall::kAny);
  /// Fails with `err` every call of `kind` on a path that is `nameOrSuffix`
  /// or ends with it: the calls that name it (Open, Stat, Unlink, either
  /// name of a Rename or Link, ...), and those on a descriptor or directory
  /// read opened from it through this wrapper (Read, WriteAt, Sync,
  /// LockRange, Close, ReadDir, ...). A name relative to a directory opened
  /// through this wrapper is taken with that directory's path before it. A
  /// descriptor keeps the path it was opened by (or given by LinkOpen),
  /// whatever renames follow. Independent of FailAt; "" disarms.
  void FailOnPath(std::string nameOrSuffix, int err, FsCall kind = FsCall::kAny);

  /// Calls made so far, of all kinds or of one kind (failed ones included).
  std::uint64_t Calls() const { return total_; }
  std::uint64_t Calls(FsCall kind) const { return byKind_[static_cast<std::size_t>(kind)]; }
  /// Calls that were failed on purpose.
  std::uint64_t Injected() const { return injected_; }
  /// Byte counts asked of every write (Write, WriteAt), in order.
  const std::vector<std::size_t>& WriteSizes() const { return writeSizes_; }
  /// Clears the counters (not the armed fault).
  void ResetCounts();
  /// Called at every call, before it is counted as made: the crash sweep
  /// ends the process there. `n` is the call's number (from 1).
  void OnCall(std::function<void(std::uint64_t n, FsCall kind)> hook) { hook_ = std::move(hook); }

  int Open(int dir, const std::string& path, int flags, unsigned mode, int* fd) override;
  int Read(int fd, void* buf, std::size_t count, std::size_t* done) override;
  int Write(int fd, const void* buf, std::size_t count, std::size_t* done) override;
  int ReadAt(int fd, void* buf, std::size_t count, std::int64_t offset, std::size_t* done) override;
  int WriteAt(int fd, const void* buf, std::size_t count, std::int64_t offset, std::size_t* done) override;
  int Seek(int fd, std::int64_t offset, int whence, std::int64_t* pos) override;
  int Sync(int fd) override;
  int Close(int fd) override;
  int Stat(int dir, const std::string& path, bool followLinks, platform::FileStat* st) override;
  int StatOpen(int fd, platform::FileStat* st) override;
  int OpenDir(int dir, const std::string& path, std::unique_ptr<platform::DirStream>* stream) override;
  int Unlink(int dir, const std::string& path) override;
  int Rename(int dir, const std::string& from, const std::string& to) override;
  int RenameNoReplace(int dir, const std::string& from, const std::string& to) override;
  int Link(int dir, const std::string& from, const std::string& to) override;
  int LinkOpen(int fd, int dir, const std::string& to) override;
  int Truncate(int fd, std::int64_t size) override;
  int SyncFileSystem(int fd) override;
  int Lease(int fd, bool take) override;
  int Lock(int fd, LockRequest request) override;
  int LockRange(int fd, RangeLockKind kind, bool exclusive, std::int64_t start, std::int64_t length,
                LockRequest request) override;
  int FileSystemType(int fd, std::uint64_t* type) override;
  int OpenWatchQueue(int* queue) override;
  int AddWatch(int queue, int dir, int* watch) override;
  int RemoveWatch(int queue, int watch) override;
  int ReadWatchEvents(int queue, std::vector<platform::WatchEvent>* events) override;

  /// Counts one call of `kind` on the files at `paths` (none for a call
  /// on no file); the errno to fail it with, or 0.
  int Enter(FsCall kind, std::initializer_list<std::string_view> paths = {});

 private:
  /// The path `fd` was opened by ("" when not through this wrapper).
  std::string_view PathOf(int fd) const;
  /// `path` as named relative to the directory `dir`.
  std::string PathAt(int dir, const std::string& path) const;

  platform::FileSystem& inner_;
  platform::FileSystem* before_;
  std::uint64_t total_ = 0;
  std::array<std::uint64_t, kFsCallKinds> byKind_{};
  std::uint64_t injected_ = 0;
  std::vector<std::size_t> writeSizes_;
  std::uint64_t failAt_ = 0;
  int failErr_ = 0;
  std::uint64_t failCount_ = 0;  // calls failed from failAt_ on; UINT64_MAX: all
  FsCall failKind_ = FsCall::kAny;
  std::string pathFault_;
  int pathErr_ = 0;
  FsCall pathKind_ = FsCall::kAny;
  std::unordered_map<int, std::string> paths_;  // open descriptors: fd -> path
  std::function<void(std::uint64_t, FsCall)> hook_;
};

}  // namespace test_common
