// The by-name side of an area directory, for renumbering: stats, reads,
// links that never replace a name, and rewrites in place.

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/area_directory.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/message_name.h"

namespace platform {

using support::ResultCode;

int AreaDirectory::StatName(const std::string& name, FileStat* st) {
  return Files().Stat(dir_, name, /*followLinks=*/false, st);
}

// Returns at most max bytes, and a longer file is cut there without an error; st holds the size to
// compare with. For a file of 500 bytes and a larger max, the buffer gets 501, so the read that
// finds the end needs no growth.
ResultCode AreaDirectory::ReadName(const std::string& name, std::size_t max,
                                   std::vector<std::uint8_t>* bytes, FileStat* st) {
  bytes->clear();
  int fd = -1;
  if (const int err = Files().Open(dir_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &fd))
    return DosErrorFromErrno(err);
  int err = Files().StatOpen(fd, st);
  // Sized by the stat, one byte over to see the end; grown if the file is.
  std::size_t room = std::min<std::size_t>(max, err == 0 ? static_cast<std::size_t>(st->size) + 1 : 0);
  bytes->resize(room);
  std::size_t have = 0;
  while (err == 0 && have < max) {
    if (have == room) bytes->resize(room = std::min(max, 2 * room + 4096));
    std::size_t got = 0;
    err = Files().Read(fd, bytes->data() + have, room - have, &got);
    if (got == 0) break;
    have += got;
  }
  bytes->resize(have);
  (void)Files().Close(fd);
  return DosErrorFromErrno(err);
}

// Returns an errno value, 0 on success, and leaves an existing target alone.
int AreaDirectory::MoveToMessage(const std::string& from, std::int32_t n) {
  const std::string to = NewMessageName(n);
  const int err = Files().RenameNoReplace(dir_, from, to);
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  // Fallback where a rename without replacing is not supported: Link fails with EEXIST if the
  // target exists. Between the two calls the file has both names.
  if (const int e = Files().Link(dir_, from, to)) return e;
  const int e = Files().Unlink(dir_, from);
  // An old name that has already vanished still leaves the move complete.
  return e == ENOENT ? 0 : e;
}

int AreaDirectory::UnlinkName(const std::string& name) { return Files().Unlink(dir_, name); }

// The old content stays whole under its name until the rename. Afterwards the name stands for a
// new file, so an inode noted earlier no longer matches.
ResultCode AreaDirectory::RewriteName(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                      const std::string& temp) {
  int fd = -1;
  if (const int err = Files().Open(dir_, temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666, &fd))
    return DosErrorFromErrno(err, true);
  ResultCode rc = WriteAllTo(fd, bytes.data(), bytes.size());
  // Once syncfsRefused_ is set, SyncAll syncs just the directory, so the file's bytes have to be
  // synced here, ahead of the rename.
  if (rc == support::kOk && syncfsRefused_) rc = DosErrorFromErrno(Files().Sync(fd), true);
  (void)Files().Close(fd);
  if (rc == support::kOk) rc = DosErrorFromErrno(Files().Rename(dir_, temp, name), true);
  if (rc != support::kOk) (void)Files().Unlink(dir_, temp);
  return rc;
}

ResultCode AreaDirectory::SyncAll() {
  int err = syncfsRefused_ ? ENOSYS : Files().SyncFileSystem(dir_);
  if (err == ENOSYS || err == EOPNOTSUPP || err == EINVAL) {
    // Remembered so that later calls go straight to the directory sync and RewriteName starts
    // syncing each file itself.
    syncfsRefused_ = true;
    err = Files().Sync(dir_);
  }
  return DosErrorFromErrno(err, true);
}

}  // namespace platform
