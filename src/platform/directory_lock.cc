/*
 * Opens a directory and takes an exclusive lock through that descriptor, which stays in fd_ until
 * the destructor closes it. Acquire starts from a DOS path and sorts failures into outcomes; Try
 * and TryFor start from a host path and return the errno.
 */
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

int DirectoryLock::Open(int dir, const char* path) {
  const int err = Files().Open(dir, path, O_RDONLY | O_DIRECTORY, 0, &fd_);
  if (err != 0) fd_ = -1;
  return err;
}

DirectoryLock::Outcome DirectoryLock::Acquire(std::string_view dosDir, int maxWaitMs) {
  std::string host;
  // An empty path skips the resolving and stands for the current directory, opened as "." below.
  if (const support::ResultCode rc = dosDir.empty() ? support::kOk : ResolveExisting(dosDir, &host)) {
    if (rc == support::kFileNotFound || rc == support::kPathNotFound) return Outcome::kNoDirectory;
    error_ = rc;  // a directory on the way that cannot be read
    return Outcome::kUnreadable;
  }
  if (const int err = Open(kCurrentDirectory, host.empty() ? "." : host.c_str())) {
    if (err == ENOENT || err == ENOTDIR) return Outcome::kNoDirectory;
    // There, but closed to this run: its notifications would never go,
    // and nobody would know.
    error_ = DosErrorFromErrno(err);
    return Outcome::kUnreadable;
  }
  // Counts the pauses asked for, not time measured. With maxWaitMs 250 it tries at 0, 100, 200 and
  // 300; with 0 it tries once and does not sleep.
  for (int waited = 0;; waited += kRetryMs) {
    const int err = Files().Lock(fd_, FileSystem::LockRequest::kTry);
    if (err == 0) return Outcome::kTaken;
    if (err != EAGAIN) return Outcome::kUnavailable;
    if (waited >= maxWaitMs) return Outcome::kBusy;
    TheClock().Sleep(kRetryMs);
  }
}

int DirectoryLock::Try(int dir, const char* path) {
  if (const int err = Open(dir, path)) return err;
  return Files().Lock(fd_, FileSystem::LockRequest::kTry);
}

int DirectoryLock::TryFor(int dir, const char* path, int maxWaitMs) {
  if (const int err = Open(dir, path)) return err;
  for (int waited = 0;; waited += kRetryMs) {
    const int err = Files().Lock(fd_, FileSystem::LockRequest::kTry);
    // Success leaves here as well, since 0 is not EAGAIN.
    if (err != EAGAIN || waited >= maxWaitMs) return err;
    TheClock().Sleep(kRetryMs);
  }
}

}  // namespace platform
