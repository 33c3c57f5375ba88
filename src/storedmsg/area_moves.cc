// The by-name side of an area directory, for renumbering: stats, reads,
// moves that never replace a name, and header words written in place.

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "storedmsg/area_directory.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/durability.h"
#include "storedmsg/message_name.h"

namespace storedmsg {

using support::ResultCode;
using support::Status;

int AreaDirectory::StatName(const std::string& name, platform::FileStat* st) {
  return platform::Files().Stat(dir_, name, /*followLinks=*/false, st);
}

ResultCode AreaDirectory::ReadName(const std::string& name, std::size_t max,
                                   std::vector<std::uint8_t>* bytes, platform::FileStat* st, int* failed) {
  bytes->clear();
  int ignored = 0;
  int& err = failed != nullptr ? *failed : ignored;
  int fd = -1;
  if ((err = platform::Files().Open(dir_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &fd)) != 0)
    return platform::DosErrorFromErrno(err);
  err = platform::Files().StatOpen(fd, st);
  // Sized by the stat, one byte over to see the end; grown if the file is.
  std::size_t room = std::min<std::size_t>(max, err == 0 ? static_cast<std::size_t>(st->size) + 1 : 0);
  bytes->resize(room);
  std::size_t have = 0;
  while (err == 0 && have < max) {
    if (have == room) bytes->resize(room = std::min(max, 2 * room + 4096));
    std::size_t got = 0;
    err = platform::Files().Read(fd, bytes->data() + have, room - have, &got);
    if (got == 0) break;
    have += got;
  }
  bytes->resize(have);
  (void)platform::Files().Close(fd);  // only read from: its close loses nothing
  return platform::DosErrorFromErrno(err);
}

int AreaDirectory::MoveToMessage(const std::string& from, std::int32_t n) {
  return MoveName(from, NewMessageName(n));
}

int AreaDirectory::MoveName(const std::string& from, const std::string& to) {
  const int err = platform::Files().RenameNoReplace(dir_, from, to);
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  if (const int e = platform::Files().Link(dir_, from, to)) return e;
  const int e = platform::Files().Unlink(dir_, from);
  return e == ENOENT ? 0 : e;
}

int AreaDirectory::UnlinkName(const std::string& name) { return platform::Files().Unlink(dir_, name); }

Status AreaDirectory::WriteWordsIn(const std::string& name,
                                   const std::vector<std::pair<std::size_t, std::uint16_t>>& words) {
  int fd = -1;
  if (const int err = platform::Files().Open(dir_, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0, &fd))
    return Status(platform::DosErrorFromErrno(err, true), err, "opening " + name);
  Status written;
  for (const auto& [at, value] : words) {
    const std::uint8_t word[2] = {static_cast<std::uint8_t>(value & 0xFF),
                                  static_cast<std::uint8_t>(value >> 8)};
    // Positioned writes: no seek before them.
    ResultCode rc = support::kOk;
    int err = 0;
    for (std::size_t done = 0; rc == support::kOk && done < sizeof word;) {
      std::size_t put = 0;
      err = platform::Files().WriteAt(fd, word + done, sizeof word - done, static_cast<std::int64_t>(at + done), &put);
      if (err != 0) rc = platform::DosErrorFromErrno(err, true);
      else if (put == 0) rc = support::kDiskWriteError;
      done += put;
    }
    if (rc != support::kOk) {
      written = Status(rc, err, "writing into " + name);
      break;
    }
  }
  // Where SyncAll syncs each file, this one is synced here.
  if (!syncfsRefused_) syncfsRefused_ = platform::SyncsEachFile(dir_);
  if (written.ok() && syncfsRefused_) {
    const int err = platform::Files().Sync(fd);
    written = Status(platform::DosErrorFromErrno(err, true), err, "syncing " + name);
  }
  // Each word is in once written; where the close would report a late
  // write error, the sync above (or SyncAll's syncfs) has already told it.
  (void)platform::Files().Close(fd);
  return written;
}

Status AreaDirectory::SyncAll() {
  const int err = platform::SyncTogether(dir_, {}, &syncfsRefused_);
  return Status(platform::DosErrorFromErrno(err, true), err, "syncing the area");
}

}  // namespace storedmsg
