// The by-name side of an area directory, for renumbering: stats, reads,
// links that never replace a name, and rewrites in place.

#include <fcntl.h>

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

ResultCode AreaDirectory::ReadName(const std::string& name, std::size_t max,
                                   std::vector<std::uint8_t>* bytes, FileStat* st) {
  bytes->clear();
  int fd = -1;
  if (const int err = Files().Open(dir_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &fd))
    return DosErrorFromErrno(err);
  int err = Files().StatOpen(fd, st);
  bytes->resize(max);
  std::size_t have = 0;
  while (err == 0 && have < max) {
    std::size_t got = 0;
    err = Files().Read(fd, bytes->data() + have, max - have, &got);
    if (got == 0) break;
    have += got;
  }
  bytes->resize(have);
  (void)Files().Close(fd);
  return DosErrorFromErrno(err);
}

int AreaDirectory::LinkAsMessage(const std::string& from, std::int32_t n) {
  const std::string to = NewMessageName(n);
  const int err = Files().Link(dir_, from, to);
  if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EXDEV)
    return Files().RenameNoReplace(dir_, from, to);
  return err;
}

int AreaDirectory::UnlinkName(const std::string& name) { return Files().Unlink(dir_, name); }

ResultCode AreaDirectory::RewriteName(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::size_t count = !bytes.empty() && bytes.back() == 0 ? bytes.size() - 1 : bytes.size();
  StagedMessage m;
  namedWanted_ = true;
  ResultCode rc = Stage(bytes.data(), count, &m, /*identify=*/false);
  namedWanted_ = false;
  if (rc != support::kOk) return rc;
  if (syncfsRefused_) {
    if (const int err = Files().Sync(m.fd_)) return DosErrorFromErrno(err, true);
  }
  if (const int err = Files().Rename(dir_, m.temp_, name)) return DosErrorFromErrno(err, true);
  m.temp_.clear();
  return support::kOk;
}

ResultCode AreaDirectory::SyncAll() {
  int err = syncfsRefused_ ? ENOSYS : Files().SyncFileSystem(dir_);
  if (err == ENOSYS || err == EOPNOTSUPP || err == EINVAL) {
    syncfsRefused_ = true;
    err = Files().Sync(dir_);
  }
  return DosErrorFromErrno(err, true);
}

}  // namespace platform
