#include "platform/journal_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/file_system.h"

namespace platform {

using support::ResultCode;

ResultCode ReadJournalFile(int dir, const std::string& name, std::size_t max, std::string* text,
                           bool* found) {
  text->clear();
  *found = false;
  int fd = -1;
  if (const int err = Files().Open(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &fd))
    return err == ENOENT ? support::kOk : DosErrorFromErrno(err);
  FileStat st;
  int err = Files().StatOpen(fd, &st);
  if (err == 0 && st.type != EntryType::kRegular) {
    (void)Files().Close(fd);
    return support::kAccessDenied;
  }
  // Sized by the stat, one byte over to see the end; grown if the file is.
  std::size_t room = std::min<std::size_t>(max, err == 0 ? static_cast<std::size_t>(st.size) + 1 : 0);
  text->resize(room);
  std::size_t have = 0;
  while (err == 0 && have < max) {
    if (have == room) text->resize(room = std::min(max, 2 * room + 4096));
    std::size_t got = 0;
    err = Files().Read(fd, text->data() + have, room - have, &got);
    if (got == 0) break;
    have += got;
  }
  text->resize(have);
  (void)Files().Close(fd);
  if (err != 0) return DosErrorFromErrno(err);
  *found = true;
  return support::kOk;
}

ResultCode OpenJournalFile(int dir, const std::string& name, int* fd, std::int64_t* size) {
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK;
  *fd = -1;
  *size = 0;
  int err = Files().Open(dir, name, flags | O_CREAT | O_EXCL, 0600, fd);
  if (err == EEXIST) {
    err = Files().Open(dir, name, flags, 0, fd);
    FileStat st;
    if (err == 0 && (err = Files().StatOpen(*fd, &st)) == 0 && st.type != EntryType::kRegular)
      err = EACCES;
    *size = st.size;
  }
  // Also for a journal found there: the run that made it may have failed
  // to sync its name.
  if (err == 0) err = Files().Sync(dir);
  if (err != 0 && *fd >= 0) (void)Files().Close(*fd);
  if (err != 0) *fd = -1;
  return DosErrorFromErrno(err, true);
}

ResultCode RewriteJournalFile(int fd, std::string_view text, bool holdsBytes) {
  if (holdsBytes) {
    if (const int err = Files().Truncate(fd, 0)) return DosErrorFromErrno(err, true);
  }
  if (const ResultCode rc = WriteAllTo(fd, text.data(), text.size())) return rc;
  return DosErrorFromErrno(Files().Sync(fd), true);
}

ResultCode ReplaceJournalFile(int dir, const std::string& name, const std::string& temp,
                              std::string_view text) {
  return ReplaceJournalFileWith(dir, name, temp, [text](const JournalPieces& write) { return write(text); });
}

ResultCode ReplaceJournalFileWith(int dir, const std::string& name, const std::string& temp,
                                  const std::function<ResultCode(const JournalPieces&)>& produce) {
  int fd = -1;
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK;
  if (const int err = Files().Open(dir, temp, flags, 0600, &fd))
    return DosErrorFromErrno(err, true);
  ResultCode rc = produce([fd](std::string_view piece) { return WriteAllTo(fd, piece.data(), piece.size()); });
  if (rc == support::kOk) rc = DosErrorFromErrno(Files().Sync(fd), true);
  (void)Files().Close(fd);
  if (rc == support::kOk) rc = DosErrorFromErrno(Files().Rename(dir, temp, name), true);
  if (rc != support::kOk) {
    (void)Files().Unlink(dir, temp);
    return rc;
  }
  return DosErrorFromErrno(Files().Sync(dir), true);
}

}  // namespace platform
