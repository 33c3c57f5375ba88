#pragma once
// The one seam between the program and the host file system, in the manner of
// a VFS: every file-system call the program makes goes through the
// process-wide FileSystem returned by Files(). Results are errno values (0 is
// success) so that a wrapper can fail any single call with any code. The DOS
// behaviour (names without regard to case, attributes, result codes) is built
// on top of this in dos_files.h and never bypasses it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class EntryType : std::uint8_t { kRegular, kDirectory, kSymlink, kOther, kUnknown };

/// One entry as the directory read returns it (type from d_type; kUnknown
/// or kSymlink when only a stat can tell).
struct DirEntry {
  std::string name;
  EntryType type = EntryType::kUnknown;
};

/// What a stat (links followed) tells about an entry.
struct FileStat {
  EntryType type = EntryType::kUnknown;  // never kSymlink
  bool ownerWritable = true;
  std::int64_t size = 0;
};

/// An open directory read; entries "." and ".." are never returned.
class DirStream {
 public:
  virtual ~DirStream() = default;
  /// Next entry into *entry; *end set true when there is none. Returns errno.
  virtual int Next(DirEntry* entry, bool* end) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int Open(const std::string& path, int flags, unsigned mode, int* fd) = 0;
  virtual int Read(int fd, void* buf, std::size_t count, std::size_t* done) = 0;
  virtual int Write(int fd, const void* buf, std::size_t count, std::size_t* done) = 0;
  /// lseek with SEEK_SET / SEEK_END; new offset into *pos when pos is not null.
  virtual int Seek(int fd, std::int64_t offset, int whence, std::int64_t* pos) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Stat(const std::string& path, FileStat* st) = 0;
  virtual int OpenDir(const std::string& path, std::unique_ptr<DirStream>* dir) = 0;
  virtual int Unlink(const std::string& path) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  /// Hard link; fails with EEXIST when `to` exists (the exclusive publish).
  virtual int Link(const std::string& from, const std::string& to) = 0;
  /// fsync of a directory, so that a create, link or unlink in it is durable.
  virtual int SyncDir(const std::string& path) = 0;
};

/// The process-wide file system (the real one unless a test installed another).
FileSystem& Files();
/// Installs fs (not owned) as the process-wide file system; null restores the
/// real one. Returns the one installed before.
FileSystem* InstallFileSystem(FileSystem* fs);

/// The real implementation over POSIX calls (retrying EINTR).
FileSystem& RealFileSystem();

}  // namespace platform
