/*
 * Carries out the FileSystem interface with Linux system calls, turning the -1 and errno of a
 * failure into a returned errno and handing results back through pointers. PosixFileSystem keeps
 * no state of its own, so what persists between calls lives in the kernel's descriptors, which the
 * caller owns and closes; a directory stream alone owns its descriptor. Calls that a signal may
 * interrupt go through RetryIntr, and both stat calls share FillStat. For change notification a
 * caller opens a queue, adds watches to it and then reads events, which are translated here from
 * raw inotify records.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace platform {

// The *at calls below get `dir` unchanged, so the header's plain number has to be the value the
// system reserves for the current directory.
static_assert(kCurrentDirectory == AT_FDCWD, "the seam's current-directory handle is AT_FDCWD");

namespace {

/// Runs a call that returns -1 with errno on failure, again while EINTR.
template <typename Call>
auto RetryIntr(Call call) {
  // errno is looked at only after a -1, because a call that succeeds may leave an old EINTR
  // standing there.
  for (;;) {
    auto r = call();
    if (r != -1 || errno != EINTR) return r;
  }
}

// Has to be applied straight to the call's result, before anything else can overwrite errno.
int ErrnoOf(long r) { return r < 0 ? errno : 0; }

EntryType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::kRegular;
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISLNK(mode)) return EntryType::kSymlink;
  return EntryType::kOther;
}

// DT_UNKNOWN stays apart from kOther: the first means a stat is still needed, the second is a
// definite answer such as a socket or a device.
EntryType TypeOfDirent(unsigned char t) {
  switch (t) {
    case DT_REG: return EntryType::kRegular;
    case DT_DIR: return EntryType::kDirectory;
    case DT_LNK: return EntryType::kSymlink;
    case DT_UNKNOWN: return EntryType::kUnknown;
    default: return EntryType::kOther;
  }
}

void FillStat(const struct stat& s, FileStat* st) {
  st->type = TypeOfMode(s.st_mode);
  st->ownerWritable = (s.st_mode & S_IWUSR) != 0;
  st->size = s.st_size;
  st->device = s.st_dev;
  st->inode = s.st_ino;
  // The cast comes before the multiplication so that the product is 64 bits wide whatever the
  // width of time_t; 2 s and 5 ns give 2000000005.
  st->modifiedNs = static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  st->changedNs = static_cast<std::int64_t>(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
  st->ownerId = s.st_uid;
  // Either bit is enough: mode 0620 gives true through the group, 0644 gives false.
  st->othersWritable = (s.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  st->links = s.st_nlink;
}

// Owns the DIR and, through it, the descriptor it was made from, since closedir closes both. A
// copy would close them a second time, hence the deleted copies.
class PosixDirStream final : public DirStream {
 public:
  explicit PosixDirStream(DIR* dir) : dir_(dir) {}
  ~PosixDirStream() override { closedir(dir_); }
  PosixDirStream(const PosixDirStream&) = delete;
  PosixDirStream& operator=(const PosixDirStream&) = delete;

  int Next(DirEntry* entry, bool* end) override {
    for (;;) {
      // readdir returns null both at the end and on failure, and leaves errno alone at the end.
      // Cleared first, a zero afterwards can only mean the end; an old value would pass for a read
      // error.
      errno = 0;
      const dirent* d = readdir(dir_);
      if (d == nullptr) {
        *end = errno == 0;
        return errno;
      }
      const char* n = d->d_name;
      // Exactly "." and ".." are passed over; names such as ".a" or "..." are returned.
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      entry->name = n;
      entry->type = TypeOfDirent(d->d_type);
      entry->inode = d->d_ino;
      *end = false;
      return 0;
    }
  }

 private:
  DIR* dir_;
};

// inotify: only the events that change which names a directory holds.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The kernel sends IN_IGNORED and IN_UNMOUNT without being asked, so they are missing from
// kWatchMask. One deleted directory can yield IN_DELETE_SELF and then IN_IGNORED, so a reader must
// accept kWatchEnded twice for the same watch.
constexpr std::uint32_t kEndedMask = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// Room for the largest single event: a read that leaves this much of the
// buffer unused has taken every event queued at that moment.
constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

class PosixFileSystem final : public FileSystem {
 public:
  int Open(int dir, const std::string& path, int flags, unsigned mode, int* fd) override {
    // O_CLOEXEC is added whatever the caller passes, so no descriptor opened here leaks into a
    // program started later.
    const int r = RetryIntr([&] { return ::openat(dir, path.c_str(), flags | O_CLOEXEC, mode); });
    if (r < 0) return errno;
    *fd = r;
    return 0;
  }

  int Read(int fd, void* buf, std::size_t count, std::size_t* done) override {
    const ssize_t r = RetryIntr([&] { return ::read(fd, buf, count); });
    if (r < 0) return errno;
    *done = static_cast<std::size_t>(r);
    return 0;
  }

  int Write(int fd, const void* buf, std::size_t count, std::size_t* done) override {
    // A short write is a success with *done below `count`; the caller has to go on with the rest.
    const ssize_t r = RetryIntr([&] { return ::write(fd, buf, count); });
    if (r < 0) return errno;
    *done = static_cast<std::size_t>(r);
    return 0;
  }

  int ReadAt(int fd, void* buf, std::size_t count, std::int64_t offset, std::size_t* done) override {
    const ssize_t r = RetryIntr([&] { return ::pread(fd, buf, count, static_cast<off_t>(offset)); });
    if (r < 0) return errno;
    *done = static_cast<std::size_t>(r);
    return 0;
  }

  int WriteAt(int fd, const void* buf, std::size_t count, std::int64_t offset, std::size_t* done) override {
    const ssize_t r = RetryIntr([&] { return ::pwrite(fd, buf, count, static_cast<off_t>(offset)); });
    if (r < 0) return errno;
    *done = static_cast<std::size_t>(r);
    return 0;
  }

  int Seek(int fd, std::int64_t offset, int whence, std::int64_t* pos) override {
    const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (r < 0) return errno;
    if (pos != nullptr) *pos = r;
    return 0;
  }

  int Sync(int fd) override { return ErrnoOf(RetryIntr([&] { return ::fsync(fd); })); }

  // close(2) is not retried: on Linux the descriptor is gone even after EINTR.
  int Close(int fd) override {
    if (::close(fd) < 0 && errno != EINTR) return errno;
    return 0;
  }

  int Stat(int dir, const std::string& path, bool followLinks, FileStat* st) override {
    struct stat s {};
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (RetryIntr([&] { return ::fstatat(dir, path.c_str(), &s, flags); }) < 0) return errno;
    FillStat(s, st);
    return 0;
  }

  int StatOpen(int fd, FileStat* st) override {
    struct stat s {};
    if (::fstat(fd, &s) < 0) return errno;
    FillStat(s, st);
    return 0;
  }

  int OpenDir(int dir, const std::string& path, std::unique_ptr<DirStream>* stream) override {
    int fd = -1;
    // A fresh open, even for ".", has a read position of its own, so the listing starts at the
    // first entry and leaves the position of `dir` alone.
    if (const int err = Open(dir, path, O_RDONLY | O_DIRECTORY, 0, &fd)) return err;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      // Without a stream the descriptor still belongs to this method, which must close it; errno
      // is saved first because close may change it.
      const int err = errno;
      ::close(fd);
      return err;
    }
    *stream = std::make_unique<PosixDirStream>(d);
    return 0;
  }

  int Unlink(int dir, const std::string& path) override {
    return ErrnoOf(RetryIntr([&] { return ::unlinkat(dir, path.c_str(), 0); }));
  }

  int Rename(int dir, const std::string& from, const std::string& to) override {
    return ErrnoOf(RetryIntr([&] { return ::renameat(dir, from.c_str(), dir, to.c_str()); }));
  }

  int RenameNoReplace(int dir, const std::string& from, const std::string& to) override {
    return ErrnoOf(RetryIntr([&] { return ::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE); }));
  }

  int Link(int dir, const std::string& from, const std::string& to) override {
    return ErrnoOf(RetryIntr([&] { return ::linkat(dir, from.c_str(), dir, to.c_str(), 0); }));
  }

  // Through /proc, which needs no privilege (AT_EMPTY_PATH needs
  // CAP_DAC_READ_SEARCH); AT_EMPTY_PATH where /proc is not mounted.
  int LinkOpen(int fd, int dir, const std::string& to) override {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int err = ErrnoOf(RetryIntr(
        [&] { return ::linkat(AT_FDCWD, self.c_str(), dir, to.c_str(), AT_SYMLINK_FOLLOW); }));
    // ENOENT has two meanings here: /proc is not mounted, or something else in the call was not
    // found. The stat below tells them apart, and the second way is tried only when /proc/self/fd
    // itself cannot be reached.
    if (err != ENOENT) return err;
    struct stat proc {};
    if (::stat("/proc/self/fd", &proc) == 0) return err;
    return ErrnoOf(RetryIntr([&] { return ::linkat(fd, "", dir, to.c_str(), AT_EMPTY_PATH); }));
  }

  int Truncate(int fd, std::int64_t size) override {
    return ErrnoOf(RetryIntr([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }));
  }

  int SyncFileSystem(int fd) override { return ErrnoOf(RetryIntr([&] { return ::syncfs(fd); })); }

  int Lease(int fd, bool take) override {
    return ErrnoOf(RetryIntr([&] { return ::fcntl(fd, F_SETLEASE, take ? F_RDLCK : F_UNLCK); }));
  }

  int Lock(int fd, LockRequest request) override {
    const int op = request == LockRequest::kRelease ? LOCK_UN
                   : request == LockRequest::kTry   ? LOCK_EX | LOCK_NB
                                                    : LOCK_EX;
    const int err = ErrnoOf(RetryIntr([&] { return ::flock(fd, op); }));
    return err == EWOULDBLOCK ? EAGAIN : err;
  }

  int LockRange(int fd, RangeLockKind kind, bool exclusive, std::int64_t start, std::int64_t length,
                LockRequest request) override {
    struct flock range {};  // l_pid 0, as an open-file lock requires
    // A release is decided first, so `exclusive` has no effect on it.
    range.l_type = request == LockRequest::kRelease ? F_UNLCK : exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(start);
    range.l_len = static_cast<off_t>(length);
    const bool wait = request == LockRequest::kWait;
    const int cmd = kind == RangeLockKind::kOpenFile ? (wait ? F_OFD_SETLKW : F_OFD_SETLK)
                                                     : (wait ? F_SETLKW : F_SETLK);
    // Only a try turns EACCES into EAGAIN; for a wait or a release it stays the error it is.
    const int err = ErrnoOf(RetryIntr([&] { return ::fcntl(fd, cmd, &range); }));
    // A held range is EAGAIN or EACCES, as the system pleases.
    return err == EACCES && request == LockRequest::kTry ? EAGAIN : err;
  }

  int FileSystemType(int fd, std::uint64_t* type) override {
    struct statfs s {};
    if (RetryIntr([&] { return ::fstatfs(fd, &s); }) < 0) return errno;
    *type = static_cast<std::uint64_t>(s.f_type);
    return 0;
  }

  int OpenWatchQueue(int* queue) override {
    const int q = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (q < 0) return errno;
    *queue = q;
    return 0;
  }

  // The watch goes on the directory held open, not on whatever its path
  // names by now.
  int AddWatch(int queue, int dir, int* watch) override {
    const std::string self = "/proc/self/fd/" + std::to_string(dir);
    // inotify accepts paths only, so the open directory is named by its link in /proc, and the
    // call fails where /proc is not mounted. Adding a directory already watched by this queue
    // returns the same watch number, so one RemoveWatch ends it for both.
    const int wd = ::inotify_add_watch(queue, self.c_str(), kWatchMask);
    if (wd < 0) return errno;
    *watch = wd;
    return 0;
  }

  int RemoveWatch(int queue, int watch) override { return ErrnoOf(::inotify_rm_watch(queue, watch)); }

  int ReadWatchEvents(int queue, std::vector<WatchEvent>* events) override {
    // Aligned because the bytes are read in place as inotify_event records.
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t got = RetryIntr([&] { return ::read(queue, buf, sizeof buf); });
      // The queue does not block, so EAGAIN means it is drained and counts as success. On another
      // error the events appended by earlier rounds stay in *events.
      if (got < 0) return errno == EAGAIN ? 0 : errno;
      if (got == 0) return EIO;
      for (ssize_t pos = 0; pos < got;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + pos);
        // Records vary in length: `len` counts the name with its padding, so a 16-byte header with
        // a `len` of 16 moves on by 32.
        pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        WatchEvent e;
        e.watch = ev->wd;
        // An overflow record carries no name and belongs to no single watch. It must be tested
        // before the empty-name case, which would drop it silently.
        if (ev->mask & IN_Q_OVERFLOW) {
          e.kind = WatchEvent::Kind::kOverflow;
        } else if (ev->mask & kEndedMask) {
          e.kind = WatchEvent::Kind::kWatchEnded;
        } else if (ev->len == 0) {
          // An event without a name concerns the directory itself, not one of its entries.
          continue;
        } else {
          e.name = ev->name;  // NUL-padded
        }
        events->push_back(std::move(e));
      }
      // With a 16-byte header and NAME_MAX 255 the largest event is 272 bytes, so a read of up to
      // 65264 of the 65536 bytes ends the loop; a fuller buffer may have left events behind and is
      // followed by another read.
      if (sizeof buf - static_cast<std::size_t>(got) >= kLargestEvent) return 0;
    }
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem real;
  return real;
}

}  // namespace platform
