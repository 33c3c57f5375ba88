#pragma once
// One run at a time per door directory: an exclusive advisory lock (flock)
// on the directory itself, held for the life of the object, so that runs
// started together by cron take their turns instead of erasing each
// other's notifications under their feet.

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

  /// Takes the lock on the directory of a DOS-form path, trying again every
  /// kRetryMs (a wait of the context's clock) for at most `maxWaitMs`.
  Outcome Acquire(std::string_view dosDir, int maxWaitMs);

  /// The directory, open while the object lives (-1 when it was not found),
  /// so that the run searches the very directory it locked.
  int Descriptor() const { return fd_; }
  /// Why the directory could not be opened (kUnreadable): a DOS code.
  support::ResultCode Error() const { return error_; }

  static constexpr int kRetryMs = 100;

 private:
  int fd_ = -1;
  support::ResultCode error_ = 0;
};

}  // namespace platform
