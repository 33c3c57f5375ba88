#include "platform/durability.h"

#include <cerrno>

#include "platform/context.h"
#include "platform/file_system.h"

namespace platform {

namespace {

/// The syncfs asked, or -1 where it is refused (remembered in *syncfsRefused).
int SyncFileSystemUnlessRefused(int dir, bool* syncfsRefused) {
  const int err = syncfsRefused != nullptr && *syncfsRefused ? ENOSYS : Files().SyncFileSystem(dir);
  if (err != ENOSYS && err != EOPNOTSUPP && err != EINVAL) return err;
  if (syncfsRefused != nullptr) *syncfsRefused = true;
  return -1;
}

int SyncEach(const std::vector<int>& files) {
  for (const int fd : files)
    if (const int err = Files().Sync(fd)) return err;
  return 0;
}

}  // namespace

int SyncTogether(int dir, const std::vector<int>& files, bool* syncfsRefused) {
  if (const int err = SyncFileSystemUnlessRefused(dir, syncfsRefused); err >= 0) return err;
  // Each file after its last change (a link: its inode then holds the link
  // count), then the directory once.
  if (const int err = SyncEach(files)) return err;
  return Files().Sync(dir);
}

int SyncData(int dir, const std::vector<int>& files, bool* syncfsRefused) {
  if (const int err = SyncFileSystemUnlessRefused(dir, syncfsRefused); err >= 0) return err;
  return SyncEach(files);
}

}  // namespace platform
