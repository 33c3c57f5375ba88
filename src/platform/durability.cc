#include "platform/durability.h"

#include <cerrno>

#include "platform/context.h"
#include "platform/file_system.h"
#include "platform/file_system_kind.h"

namespace platform {

bool SyncsEachFile(int dir) { return !KindOf(dir).syncFsIsBarrier; }

int SyncTogether(int dir, const std::vector<int>& files, bool* syncfsRefused) {
  const bool remembered = syncfsRefused != nullptr && *syncfsRefused;
  if (!remembered && !SyncsEachFile(dir)) {
    const int err = Files().SyncFileSystem(dir);
    if (err != ENOSYS && err != EOPNOTSUPP && err != EINVAL) return err;
  }
  if (syncfsRefused != nullptr) *syncfsRefused = true;
  // Each file after its last change (a link: its inode then holds the link
  // count), then the directory once.
  int err = 0;
  for (const int fd : files)
    if (err == 0) err = Files().Sync(fd);
  return err != 0 ? err : Files().Sync(dir);
}

}  // namespace platform
