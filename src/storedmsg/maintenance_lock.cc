/*
 * Ties the area lock to the object's lifetime: the constructor opens the directory and tries the
 * lock, and the destructor's close releases it.
 */
#include "storedmsg/maintenance_lock.h"

#include <fcntl.h>

#include "platform/context.h"
#include "platform/file_system.h"

namespace storedmsg {

MaintenanceLock::MaintenanceLock(int dir, const char* path) {
  error_ = platform::Files().Open(dir, path, O_RDONLY | O_DIRECTORY, 0, &fd_);
  if (error_ != 0) {
    fd_ = -1;
    return;
  }
  // When refused, fd_ stays open until the destructor closes it.
  error_ = platform::Files().Lock(fd_, platform::FileSystem::LockRequest::kTry);
}

MaintenanceLock::~MaintenanceLock() {
  if (fd_ >= 0) (void)platform::Files().Close(fd_);
}

}  // namespace storedmsg
