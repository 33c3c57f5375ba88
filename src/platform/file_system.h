#pragma once
// The one seam between the program and the host file system, in the manner of
// a VFS: every file-system call the program makes goes through the
// FileSystem of the process context (Files(), platform/context.h). Results
// are errno values (0 is success) so that a wrapper can fail any single call
// with any code. The DOS behaviour (names without regard to case,
// attributes, result codes) is built on top of this in dos_files.h and
// area_directory.h and never bypasses it.
//
// Names are taken relative to a directory descriptor (`dir`, one opened
// with Open(..., O_DIRECTORY)), or to the current directory with
// kCurrentDirectory, so that a caller holding a directory resolves its path
// once and names entries inside it without further lookups.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

/// The `dir` argument that names paths relative to the current directory.
inline constexpr int kCurrentDirectory = -100;

enum class EntryType : std::uint8_t { kRegular, kDirectory, kSymlink, kOther, kUnknown };

/// One entry as the directory read returns it (type from d_type; kUnknown
/// or kSymlink when only a stat can tell).
struct DirEntry {
  std::string name;
  EntryType type = EntryType::kUnknown;
  std::uint64_t inode = 0;  // d_ino; 0 when the directory read does not tell
};

/// What a stat tells about an entry (kSymlink only when links are not followed).
struct FileStat {
  EntryType type = EntryType::kUnknown;
  bool ownerWritable = true;
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  /// Status change time (ctime), as modifiedNs: no user can set it back.
  std::int64_t changedNs = 0;
  std::uint32_t ownerId = 0;    // the owner's user id
  bool othersWritable = false;  // its group or every user may write to it
  std::uint64_t links = 1;      // its names (hard links)
};

/// An open directory read; entries "." and ".." are never returned.
class DirStream {
 public:
  virtual ~DirStream() = default;
  /// Next entry into *entry; *end set true when there is none. Returns errno.
  virtual int Next(DirEntry* entry, bool* end) = 0;
};

/// One change reported by a watch queue.
struct WatchEvent {
  enum class Kind : std::uint8_t {
    kEntryChanged,  // an entry `name` of the watched directory was added, removed or renamed
    kWatchEnded,    // the directory went (deleted, moved, unmounted) or the watch was removed
    kOverflow,      // events were lost: every watch of the queue is in doubt
  };
  Kind kind = Kind::kEntryChanged;
  int watch = -1;
  std::string name;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int Open(int dir, const std::string& path, int flags, unsigned mode, int* fd) = 0;
  virtual int Read(int fd, void* buf, std::size_t count, std::size_t* done) = 0;
  virtual int Write(int fd, const void* buf, std::size_t count, std::size_t* done) = 0;
  /// pread and pwrite: at `offset`, leaving the descriptor's offset where
  /// it is, so that one descriptor serves readers of several records. A
  /// read at or past the end sets *done to 0; a write past the end makes
  /// the file longer, the bytes between reading as 0.
  virtual int ReadAt(int fd, void* buf, std::size_t count, std::int64_t offset, std::size_t* done) = 0;
  virtual int WriteAt(int fd, const void* buf, std::size_t count, std::int64_t offset, std::size_t* done) = 0;
  /// lseek with SEEK_SET / SEEK_END; new offset into *pos when pos is not null.
  virtual int Seek(int fd, std::int64_t offset, int whence, std::int64_t* pos) = 0;
  /// fsync: of a file's data, or of a directory's entries.
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Stat(int dir, const std::string& path, bool followLinks, FileStat* st) = 0;
  /// The stat of an open descriptor.
  virtual int StatOpen(int fd, FileStat* st) = 0;
  /// Reads the directory `path` ("." for `dir` itself) from its start.
  virtual int OpenDir(int dir, const std::string& path, std::unique_ptr<DirStream>* stream) = 0;
  virtual int Unlink(int dir, const std::string& path) = 0;
  /// Rename within one directory, replacing `to`.
  virtual int Rename(int dir, const std::string& from, const std::string& to) = 0;
  /// Rename within one directory that fails with EEXIST when `to` exists
  /// (renameat2 RENAME_NOREPLACE); EINVAL or ENOSYS where the file system
  /// cannot: the exclusive publish where there are no hard links.
  virtual int RenameNoReplace(int dir, const std::string& from, const std::string& to) = 0;
  /// Hard link within one directory; EEXIST when `to` exists (the exclusive publish).
  virtual int Link(int dir, const std::string& from, const std::string& to) = 0;
  /// Gives the open file `fd`, one opened with O_TMPFILE and so without a
  /// name, the name `to` in `dir`; EEXIST when `to` exists.
  virtual int LinkOpen(int fd, int dir, const std::string& to) = 0;
  /// Cuts or extends an open file to `size` bytes (ftruncate).
  virtual int Truncate(int fd, std::int64_t size) = 0;
  /// Writes back everything of the file system that holds `fd`: the data,
  /// the inodes and the directories of every file on it (syncfs).
  virtual int SyncFileSystem(int fd) = 0;
  /// Takes (or with `take` false gives back) a read lease on an open file:
  /// EAGAIN while any other process holds the file open for writing. A
  /// lease held is given back when the descriptor closes.
  virtual int Lease(int fd, bool take) = 0;
  /// An exclusive advisory lock on an open file or directory (flock): taken
  /// waiting for it, tried (EAGAIN when another holds it), or given back.
  /// A lock held is given back when the descriptor closes.
  enum class LockRequest : std::uint8_t { kWait, kTry, kRelease };
  virtual int Lock(int fd, LockRequest request) = 0;
  /// Who owns a byte-range lock (fcntl), and so when it goes:
  enum class RangeLockKind : std::uint8_t {
    kProcess,   // the process (F_SETLK): locks of one process never conflict
                // with each other, and closing ANY descriptor of the file
                // gives back all the process holds on it
    kOpenFile,  // the open file (F_OFD_SETLK): two opens conflict even in
                // one process; given back when its last descriptor closes
  };
  /// A shared or exclusive lock on `length` bytes from `start` (0: to the
  /// end, however long the file grows), taken waiting, tried (EAGAIN when
  /// another owner holds a conflicting one) or given back. Both kinds
  /// conflict with each other, not with Lock's.
  virtual int LockRange(int fd, RangeLockKind kind, bool exclusive, std::int64_t start, std::int64_t length,
                        LockRequest request) = 0;
  /// The file system's type number (statfs f_type) of an open descriptor.
  virtual int FileSystemType(int fd, std::uint64_t* type) = 0;

  /// Change notification: a queue of events for watched directories, read
  /// without blocking. A file system may decline (ENOSYS); callers then
  /// read the directory instead.
  virtual int OpenWatchQueue(int* queue) = 0;
  /// Watches the open directory `dir` for entries added, removed or renamed.
  virtual int AddWatch(int queue, int dir, int* watch) = 0;
  virtual int RemoveWatch(int queue, int watch) = 0;
  /// Every event queued by now, appended to *events; none is no error.
  virtual int ReadWatchEvents(int queue, std::vector<WatchEvent>* events) = 0;
};

/// The real implementation over POSIX calls (retrying EINTR).
FileSystem& RealFileSystem();

}  // namespace platform
