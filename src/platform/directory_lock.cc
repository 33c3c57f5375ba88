#include "platform/directory_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/file_system.h"

namespace platform {

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) (void)Files().Close(fd_);  // gives the lock back
}

DirectoryLock::Outcome DirectoryLock::Acquire(std::string_view dosDir, int maxWaitMs) {
  std::string host;
  if (!dosDir.empty() && ResolveExisting(dosDir, &host) != support::kOk) return Outcome::kNoDirectory;
  if (Files().Open(kCurrentDirectory, host.empty() ? "." : host, O_RDONLY | O_DIRECTORY, 0, &fd_) != 0) {
    fd_ = -1;
    return Outcome::kNoDirectory;
  }
  for (int waited = 0;; waited += kRetryMs) {
    const int err = Files().Lock(fd_, FileSystem::LockRequest::kTry);
    if (err == 0) return Outcome::kTaken;
    if (err != EAGAIN) return Outcome::kUnavailable;
    if (waited >= maxWaitMs) return Outcome::kBusy;
    TheClock().Sleep(kRetryMs);
  }
}

}  // namespace platform
