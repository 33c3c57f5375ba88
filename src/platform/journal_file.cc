/*
 * Reads, rewrites, replaces, creates and finds journal files in an open directory, going through
 * Files() and answering in DOS result codes. The plain functions check at most that a file is
 * regular. The "Own" functions go through OpenOwn, which classifies the name by a stat, opens it
 * and classifies the descriptor again, so a file that is not kOwn comes back as a JournalTrust
 * with kOk rather than as an error. Callers must therefore look at *trust as well as the result.
 */
#include "platform/journal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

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
  // O_NOFOLLOW makes a symbolic link at the name fail, and O_NONBLOCK keeps a FIFO there from
  // holding up the open until a writer comes. A missing file is kOk with *found false.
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
  // For a size of 100 and a larger `max` the room is 101: one read takes 100 bytes, the next finds
  // the end in the spare byte, and nothing has to grow.
  text->resize(room);
  std::size_t have = 0;
  while (err == 0 && have < max) {
    // Growing whenever the room is full keeps the count asked for above zero; a read of zero bytes
    // would look like the end of the file. A room of 101 grows to 4298, or to `max` if that is
    // less, and a longer file yields its first `max` bytes.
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

ResultCode RewriteJournalFile(int fd, std::string_view text, bool holdsBytes) {
  if (holdsBytes) {
    // Truncating does not move the descriptor's offset, so `fd` must be in append mode or stand at
    // 0; otherwise the new text would follow a run of zero bytes.
    if (const int err = Files().Truncate(fd, 0)) return DosErrorFromErrno(err, true);
  }
  if (const ResultCode rc = WriteAllTo(fd, text.data(), text.size())) return rc;
  return DosErrorFromErrno(Files().Sync(fd), true);
}

ResultCode ReplaceJournalFile(int dir, const std::string& name, const std::string& temp,
                              std::string_view text) {
  return ReplaceJournalFileWith(dir, name, temp, [text](const JournalPieces& write) { return write(text); });
}

// Writes the new text under `temp` and renames it over `name`, so a reader finds the old file or
// the new one, never a part. `produce` may call its writer many times, and the pieces land one
// after another.
ResultCode ReplaceJournalFileWith(int dir, const std::string& name, const std::string& temp,
                                  const std::function<ResultCode(const JournalPieces&)>& produce) {
  int fd = -1;
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK;
  if (const int err = Files().Open(dir, temp, flags, 0600, &fd))
    return DosErrorFromErrno(err, true);
  ResultCode rc = produce([fd](std::string_view piece) { return WriteAllTo(fd, piece.data(), piece.size()); });
  // The sync must come before the rename: the new name could otherwise outlast a crash without its
  // bytes.
  if (rc == support::kOk) rc = DosErrorFromErrno(Files().Sync(fd), true);
  (void)Files().Close(fd);
  if (rc == support::kOk) rc = DosErrorFromErrno(Files().Rename(dir, temp, name), true);
  if (rc != support::kOk) {
    (void)Files().Unlink(dir, temp);
    return rc;
  }
  // Makes the rename itself durable. An error here is reported although `name` already holds the
  // new text.
  return DosErrorFromErrno(Files().Sync(dir), true);
}

const char* JournalTrustText(JournalTrust trust) {
  switch (trust) {
    case JournalTrust::kMissing: return "missing";
    case JournalTrust::kOwn: return "this user's own";
    case JournalTrust::kLink: return "a symbolic link";
    case JournalTrust::kNotRegular: return "no regular file";
    case JournalTrust::kNotOwn: return "another user's file";
    case JournalTrust::kOthersMayWrite: return "writable by other users";
    case JournalTrust::kOtherNames: return "a file with other names (hard links)";
  }
  return "unusable";
}

// The first test that fails decides: a link is told by its type before owner, mode or link count
// are considered, and another user's file is kNotOwn even if it is also writable by others.
JournalTrust JournalTrustOf(const FileStat& st) {
  if (st.type == EntryType::kSymlink) return JournalTrust::kLink;
  if (st.type != EntryType::kRegular) return JournalTrust::kNotRegular;
  if (st.ownerId != static_cast<std::uint32_t>(::geteuid())) return JournalTrust::kNotOwn;
  if (st.othersWritable) return JournalTrust::kOthersMayWrite;
  // Another name could be anywhere, writable through another directory.
  if (st.links != 1) return JournalTrust::kOtherNames;
  return JournalTrust::kOwn;
}

int ExamineJournalFile(int dir, const std::string& name, JournalTrust* trust) {
  *trust = JournalTrust::kMissing;
  FileStat st;
  // On an error other than ENOENT *trust is still kMissing, so the returned errno has to be
  // checked first.
  if (const int err = Files().Stat(dir, name, /*followLinks=*/false, &st)) return err == ENOENT ? 0 : err;
  *trust = JournalTrustOf(st);
  return 0;
}

namespace {

/// Opens `name` of `dir`, examined as kOwn, and checks the descriptor is
/// that file still (another may have been put at the name meanwhile).
/// 0 with *trust; *fd open only for kOwn.
int OpenOwn(int dir, const std::string& name, int flags, int* fd, FileStat* st, JournalTrust* trust) {
  *fd = -1;
  FileStat named;
  if (int err = Files().Stat(dir, name, /*followLinks=*/false, &named)) {
    *trust = JournalTrust::kMissing;
    return err == ENOENT ? 0 : err;
  }
  if ((*trust = JournalTrustOf(named)) != JournalTrust::kOwn) return 0;
  if (int err = Files().Open(dir, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, fd)) {
    *fd = -1;
    // The name was there for the stat, so these two errors mean it was removed or replaced by a
    // link since; both are answers for *trust, not failures.
    if (err == ENOENT) *trust = JournalTrust::kMissing;
    if (err == ELOOP) *trust = JournalTrust::kLink;
    return err == ENOENT || err == ELOOP ? 0 : err;
  }
  int err = Files().StatOpen(*fd, st);
  // Device and inode are compared together, as an inode number is unique only within one file
  // system.
  if (err == 0 && (st->device != named.device || st->inode != named.inode))
    *trust = JournalTrust::kNotRegular;  // no longer the file examined
  else if (err == 0)
    *trust = JournalTrustOf(*st);
  if (err != 0 || *trust != JournalTrust::kOwn) {
    (void)Files().Close(*fd);
    *fd = -1;
  }
  return err;
}

}  // namespace

ResultCode ReadOwnJournalFile(int dir, const std::string& name, std::size_t max, std::string* text,
                              JournalTrust* trust) {
  text->clear();
  int fd = -1;
  FileStat st;
  if (const int err = OpenOwn(dir, name, O_RDONLY, &fd, &st, trust)) return DosErrorFromErrno(err);
  if (fd < 0) return support::kOk;
  // Never more than `max`, whatever size the file says (a sparse one says any).
  text->resize(std::min<std::size_t>(max, static_cast<std::size_t>(std::max<std::int64_t>(st.size, 0))));
  std::size_t have = 0;
  int err = 0;
  // The text's size is fixed by the stat: bytes appended since are not read, and a file that has
  // shrunk ends the loop early with a read of 0.
  while (err == 0 && have < text->size()) {
    std::size_t got = 0;
    err = Files().Read(fd, text->data() + have, text->size() - have, &got);
    if (got == 0) break;
    have += got;
  }
  text->resize(have);
  (void)Files().Close(fd);  // read only: a failed close changes nothing read
  return DosErrorFromErrno(err);
}

ResultCode OpenOwnJournalFile(int dir, const std::string& name, int* fd, std::int64_t* size,
                              JournalTrust* trust) {
  const int flags = O_WRONLY | O_APPEND;
  *size = 0;
  *trust = JournalTrust::kOwn;
  // O_EXCL tells a file made here, which needs no examination, from whatever already has the name,
  // even a dangling link. If that disappears before OpenOwn looks, the answer is kOk with kMissing
  // and no descriptor.
  int err = Files().Open(dir, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0600, fd);
  if (err == EEXIST) {
    FileStat st;
    err = OpenOwn(dir, name, flags, fd, &st, trust);
    *size = st.size;
    if (err == 0 && *fd < 0) return support::kOk;  // none of ours: *trust says what
  }
  if (err != 0 && *fd >= 0) (void)Files().Close(*fd);
  if (err != 0) *fd = -1;
  return DosErrorFromErrno(err, true);
}

ResultCode CreateJournalBeside(int dir, const std::string& prefix, int* fd, std::string* name) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  // Starts as EEXIST to let the loop in. Any other error ends it at once, and after 100 taken
  // names EEXIST is the result.
  int err = EEXIST;
  // A user who took one name first only makes this take the next.
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    *name = prefix + ".";
    // The size less one leaves out the terminating NUL, so the index runs from 0 to 61.
    for (int i = 0; i < 12; ++i) *name += kChars[random() % (sizeof kChars - 1)];
    err = Files().Open(dir, *name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0600, fd);
  }
  if (err != 0) *fd = -1;
  return DosErrorFromErrno(err, true);
}

ResultCode FindJournalsBeside(int dir, const std::string& prefix, std::size_t max,
                              std::vector<std::string>* names) {
  names->clear();
  std::unique_ptr<DirStream> stream;
  if (const int err = Files().OpenDir(dir, ".", &stream)) return DosErrorFromErrno(err);
  const std::string head = prefix + ".";
  DirEntry e;
  for (bool end = false; names->size() < max;) {
    if (const int err = stream->Next(&e, &end)) return DosErrorFromErrno(err);
    if (end) break;
    // For the prefix "log", "log.x" goes on, while "log." has nothing after the dot and "logs.x"
    // does not begin with "log.".
    if (e.name.size() <= head.size() || e.name.compare(0, head.size(), head) != 0) continue;
    JournalTrust trust = JournalTrust::kMissing;
    // An entry that cannot be examined, or is gone by now, is passed over without failing the
    // search, and does not count towards `max`.
    if (ExamineJournalFile(dir, e.name, &trust) == 0 && trust == JournalTrust::kOwn) names->push_back(e.name);
  }
  return support::kOk;
}

}  // namespace platform
