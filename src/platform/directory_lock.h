#pragma once
// One holder at a time per directory: an exclusive advisory lock (flock) on
// the directory itself, through a descriptor of the object's own, held for
// the life of the object. Runs of wordpost started together by cron take
// their turns over a door directory (Acquire waits), so that they do not
// erase each other's notifications under their feet; a pack or a purge of
// an area finds another at work there and stops (Try).

#include <string_view>

#include "support/result_code.h"

namespace platform {

class DirectoryLock {
 public:
  enum class Outcome : unsigned char {
    kTaken,        // held until the object goes
    kNoDirectory,  // missing: nothing to lock (and nothing to process)
    kUnreadable,   // there, but it cannot be opened (Error() tells why)
    kBusy,         // another holder kept it for the whole wait
    kUnavailable,  // the file system gives no lock: the run goes on without
  };

  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  // One of the two, once per object.

  /// Takes the lock on the directory of a DOS-form path, trying again every
  /// kRetryMs (a wait of the context's clock) for at most `maxWaitMs`.
  Outcome Acquire(std::string_view dosDir, int maxWaitMs);
  /// Tries once to take the lock on the directory `path` (relative to the
  /// directory descriptor `dir`). 0 when held; EAGAIN while another holds
  /// it; else the errno of the open or the lock.
  int Try(int dir, const char* path);
  /// Try, again every kRetryMs for at most `maxWaitMs` while another
  /// holds the lock. 0 when held; EAGAIN when it stayed taken; else the
  /// errno of the open or the lock (a file system without locks: the
  /// directory is open all the same).
  int TryFor(int dir, const char* path, int maxWaitMs);

  /// The directory, open while the object lives, whether the lock was
  /// taken or not (-1 when it could not be opened), so that the caller
  /// works in the very directory it locked.
  int Descriptor() const { return fd_; }
  /// Why the directory could not be opened (kUnreadable): a DOS code.
  support::ResultCode Error() const { return error_; }

  static constexpr int kRetryMs = 100;

 private:
  /// Opens the directory into fd_; errno.
  int Open(int dir, const char* path);

  int fd_ = -1;
  support::ResultCode error_ = 0;
};

}  // namespace platform
