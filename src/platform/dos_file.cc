/*
 * Opens, reads, writes and erases host files under DOS rules. An open by DOS name resolves it to a
 * host path and ends in OpenAt, the one place that stores an open descriptor in fd_. CreateNew and
 * raw opens skip the checks of RefuseOpen. Reads, writes and seeks then work on fd_ and fail when
 * nothing is open. HostFailure keeps the errno in lastErrno_ beside the coarser DOS code.
 */
#include <fcntl.h>

#include <cerrno>

#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/dos_path_detail.h"

namespace platform {

namespace {

constexpr unsigned kNewFilePerm = 0666;  // narrowed by the umask, as any new file

/// The layer's own DOS rules over an existing entry about to be written,
/// truncated or erased: read-only files and directories are refused with 5,
/// whatever the host would let root do.
ResultCode RefuseWriteTo(const FileStat& st) {
  if (st.type == EntryType::kDirectory || !st.ownerWritable) return support::kAccessDenied;
  return support::kOk;
}

/// open(2) flags of a DOS open-mode byte; false for an access code DOS lacks.
bool FlagsOfMode(std::uint8_t mode, int* flags) {
  // Only the low three bits choose the access: 0x42 masks to 2 and gives O_RDWR, its higher bits
  // being ignored.
  switch (mode & 0x07) {
    case 0: *flags = O_RDONLY; return true;
    case 1: *flags = O_WRONLY; return true;
    case 2: *flags = O_RDWR; return true;
    default: return false;
  }
}

}  // namespace

ResultCode RefuseOpen(const FileStat& st, bool forWriting) {
  if (forWriting) {
    if (const ResultCode rc = RefuseWriteTo(st)) return rc;
  }
  // FIFOs, sockets and devices are never opened: a FIFO would block the run.
  if (st.type != EntryType::kRegular) return support::kAccessDenied;
  return support::kOk;
}

DosFile::~DosFile() {
  if (IsOpen()) (void)Close();
}

ResultCode DosFile::OpenExisting(std::string_view dosName, std::uint8_t mode) {
  return OpenExistingByNameIn(kCurrentDirectory, dosName, mode);
}

ResultCode DosFile::OpenExistingByNameIn(int dir, std::string_view dosName, std::uint8_t mode) {
  // The earlier file is closed before anything is checked, so a failed open leaves the object
  // closed.
  if (IsOpen()) (void)Close();
  lastErrno_ = 0;
  int flags = 0;
  if (!FlagsOfMode(mode, &flags)) return support::kInvalidAccessCode;
  std::string host;
  FileStat st;
  ResultCode rc = detail::ResolveEntryIn(dir, dosName, &host, &st, &lastErrno_);
  if (rc != support::kOk) return rc;
  if (!followLinks_) {
    // The resolver's stat followed links and describes the target, so the entry itself needs a
    // second look.
    if (Files().Stat(dir, host, /*followLinks=*/false, &st) != 0 || st.type == EntryType::kSymlink)
      return support::kAccessDenied;
    // The entry can become a link between the stat and the open; this flag makes the open itself
    // refuse it.
    flags |= O_NOFOLLOW;
  }
  // The flags may now hold O_NOFOLLOW, so the access bits are masked out; otherwise a read would
  // be judged as a write.
  if ((rc = RefuseOpen(st, (flags & O_ACCMODE) != O_RDONLY)) != support::kOk) return rc;
  return OpenAt(dir, host, flags);
}

ResultCode DosFile::OpenExistingIn(int dir, const std::string& name, std::uint8_t mode) {
  if (IsOpen()) (void)Close();
  lastErrno_ = 0;
  int flags = 0;
  if (!FlagsOfMode(mode, &flags)) return support::kInvalidAccessCode;
  FileStat st;
  if (const int err = Files().Stat(dir, name, /*followLinks=*/true, &st)) {
    // Called first to keep the errno; a link loop then counts as a missing file, where the plain
    // mapping would give 31.
    const ResultCode rc = HostFailure(err, false);
    return err == ENOENT || err == ELOOP ? support::kFileNotFound : rc;
  }
  if (const ResultCode rc = RefuseOpen(st, flags != O_RDONLY)) return rc;
  return OpenAt(dir, name, flags);
}

ResultCode DosFile::Create(std::string_view dosName) {
  return CreateWith(kCurrentDirectory, dosName, O_TRUNC);
}

ResultCode DosFile::OpenOrCreate(std::string_view dosName) {
  return CreateWith(kCurrentDirectory, dosName, 0);
}

ResultCode DosFile::OpenOrCreateIn(int dir, std::string_view dosName) {
  return CreateWith(dir, dosName, 0);
}

// O_TRUNC in extraFlags empties an existing file, while 0 keeps its bytes.
ResultCode DosFile::CreateWith(int dir, std::string_view dosName, int extraFlags) {
  if (IsOpen()) (void)Close();
  std::string host;
  ResultCode rc = ResolveForCreateIn(dir, dosName, &host, &lastErrno_);
  if (rc != support::kOk) return rc;
  FileStat st;
  // A failed stat is no error, since the file may not exist yet; the open below decides.
  if (Files().Stat(dir, host, followLinks_, &st) == 0) {
    if (st.type == EntryType::kSymlink) return support::kAccessDenied;
    if ((rc = RefuseOpen(st, true)) != support::kOk) return rc;
  }
  if (!followLinks_) extraFlags |= O_NOFOLLOW;
  const ResultCode opened = OpenAt(dir, host, O_RDWR | O_CREAT | extraFlags);
  // A final link under O_NOFOLLOW fails with ELOOP, which would map to 31; it gets the same code
  // as a link seen by the stat.
  return lastErrno_ == ELOOP ? support::kAccessDenied : opened;
}

ResultCode DosFile::CreateNew(std::string_view dosName) {
  if (IsOpen()) (void)Close();
  std::string host;
  const ResultCode rc = ResolveForCreateIn(kCurrentDirectory, dosName, &host, &lastErrno_);
  if (rc != support::kOk) return rc;
  // O_EXCL makes the check and the creation one step. If note.txt exists, NOTE.TXT resolves to it
  // and fails with 80.
  return OpenAt(kCurrentDirectory, host, O_RDWR | O_CREAT | O_EXCL);
}

ResultCode DosFile::OpenRawIn(int dir, const std::string& name, int flags) {
  if (IsOpen()) (void)Close();
  return OpenAt(dir, name, flags);
}

ResultCode DosFile::OpenAt(int dir, const std::string& path, int flags) {
  if (appendOnly_ && (flags & O_ACCMODE) != O_RDONLY) flags |= O_APPEND;
  int fd = -1;
  const int err = Files().Open(dir, path, flags, kNewFilePerm, &fd);
  lastErrno_ = err;
  if (err != 0) {
    // A missing directory on the way of a create is "path not found".
    if (err == ENOENT && (flags & O_CREAT) != 0) return support::kPathNotFound;
    return DosErrorFromErrno(err, (flags & O_ACCMODE) != O_RDONLY);
  }
  fd_ = fd;
  return support::kOk;
}

// Also takes 0, clearing lastErrno_ and returning success, so callers can pass a host result
// straight through.
ResultCode DosFile::HostFailure(int err, bool writing) {
  lastErrno_ = err;
  return DosErrorFromErrno(err, writing);
}

// One host read may return less than asked, hence the loop. Asking for 10 bytes of a 4-byte file
// reads 4, then 0, and succeeds with *done at 4. After an error *done still counts the bytes read
// before it.
ResultCode DosFile::Read(void* buf, std::size_t count, std::size_t* done) {
  *done = 0;
  lastErrno_ = 0;
  if (!IsOpen()) return support::kFileNotOpen;
  auto* p = static_cast<unsigned char*>(buf);
  while (*done < count) {
    std::size_t got = 0;
    const int err = Files().Read(fd_, p + *done, count - *done, &got);
    if (err != 0) return HostFailure(err, false);
    if (got == 0) break;  // end of file
    *done += got;
  }
  return support::kOk;
}

ResultCode DosFile::ReadSome(void* buf, std::size_t count, std::size_t* done) {
  *done = 0;
  lastErrno_ = 0;
  if (!IsOpen()) return support::kFileNotOpen;
  return HostFailure(Files().Read(fd_, buf, count, done), false);
}

ResultCode DosFile::Write(const void* buf, std::size_t count) {
  lastErrno_ = 0;
  if (!IsOpen()) return support::kFileNotOpen;
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t written = 0;
  while (written < count) {
    std::size_t put = 0;
    const int err = Files().Write(fd_, p + written, count - written, &put);
    // Our descriptor is valid, so EBADF means it was opened for reading.
    if (err == EBADF) return support::kAccessDenied;
    if (err != 0) return HostFailure(err, true);
    // Without this, a write that takes nothing and reports no error would repeat forever;
    // lastErrno_ stays 0.
    if (put == 0) return support::kDiskWriteError;
    written += put;
  }
  return support::kOk;
}

ResultCode WriteAllTo(int fd, const void* data, std::size_t count, int* err) {
  int ignored = 0;
  int& e = err != nullptr ? *err : ignored;
  e = 0;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < count;) {
    std::size_t put = 0;
    // Unlike DosFile::Write, EBADF is not turned into access denied here but comes back as an
    // invalid handle.
    if ((e = Files().Write(fd, p + done, count - done, &put)) != 0) return DosErrorFromErrno(e, true);
    if (put == 0) return support::kDiskWriteError;
    done += put;
  }
  return support::kOk;
}

ResultCode DosFile::Seek(std::int64_t offset) {
  lastErrno_ = 0;
  if (!IsOpen()) return support::kFileNotOpen;
  return HostFailure(Files().Seek(fd_, offset, SEEK_SET, nullptr), false);
}

// This also moves the file position to the end, so a caller that wants to read must Seek back
// first.
ResultCode DosFile::SeekEnd(std::int64_t* size) {
  lastErrno_ = 0;
  if (!IsOpen()) return support::kFileNotOpen;
  return HostFailure(Files().Seek(fd_, 0, SEEK_END, size), false);
}

ResultCode DosFile::Sync() {
  lastErrno_ = 0;
  if (!IsOpen()) return support::kFileNotOpen;
  return HostFailure(Files().Sync(fd_), true);
}

ResultCode DosFile::Close() {
  lastErrno_ = 0;
  if (!IsOpen()) return support::kFileNotOpen;
  const int err = Files().Close(fd_);
  // Dropped even when the close failed: the number may already belong to another open file, which
  // a second close would hit.
  fd_ = -1;
  return HostFailure(err, true);
}

ResultCode EraseFile(std::string_view dosName) {
  std::string host;
  FileStat st;
  ResultCode rc = detail::ResolveEntry(dosName, &host, &st);
  if (rc != support::kOk) return rc;
  // Only the write rule applies, so a FIFO or socket, which may not be opened, can still be
  // erased.
  if ((rc = RefuseWriteTo(st)) != support::kOk) return rc;
  return DosErrorFromErrno(Files().Unlink(kCurrentDirectory, host), true);
}

ResultCode EraseFileIn(int dir, const std::string& name, int* err) {
  int ignored = 0;
  int& e = err != nullptr ? *err : ignored;
  FileStat st;
  if ((e = Files().Stat(dir, name, /*followLinks=*/true, &st)) != 0) {
    return e == ENOENT || e == ELOOP ? support::kFileNotFound : DosErrorFromErrno(e);
  }
  // A refusal here leaves the errno at 0 from the successful stat, which tells it from a host
  // failure with the same code.
  if (const ResultCode rc = RefuseWriteTo(st)) return rc;
  // The stat judged a link by its target, but unlink removes the link itself.
  e = Files().Unlink(dir, name);
  return DosErrorFromErrno(e, true);
}

}  // namespace platform
