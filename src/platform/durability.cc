#include "platform/durability.h"

#include <cerrno>

#include "platform/context.h"
#include "platform/file_system.h"
#include "platform/file_system_kind.h"

namespace platform {

bool SyncsEachFile(int dir) { return !KindOf(dir).syncFsIsBarrier; }

namespace {

/// The syncfs asked, or -1 where it is refused or no barrier (remembered in
/// *syncfsRefused): each file is then synced itself.
int SyncFileSystemUnlessRefused(int dir, bool* syncfsRefused) {
  const bool remembered = syncfsRefused != nullptr && *syncfsRefused;
  if (!remembered && !SyncsEachFile(dir)) {
    const int err = Files().SyncFileSystem(dir);
    if (err != ENOSYS && err != EOPNOTSUPP && err != EINVAL) return err;
  }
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
