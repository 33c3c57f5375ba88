#pragma once
// DOS file services on top of FileSystem: DOS-form names ("C:\MAIL\12.MSG",
// upper case, "\" or "/" separators) mapped onto the host without regard to
// case, DOS attributes and search masks, wildcards, open modes and DOS result
// codes. Everything here returns support::ResultCode (0 = success).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "support/result_code.h"

namespace platform {

using support::ResultCode;

// DOS attribute bits, used in search masks and in SearchEntry::attr.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// DOS open-mode bytes.
inline constexpr std::uint8_t kOpenReadWriteCompat = 0x02;
inline constexpr std::uint8_t kOpenReadDenyNone = 0x40;
inline constexpr std::uint8_t kOpenReadWriteDenyNone = 0x42;

/// errno -> DOS code: ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4,
/// EACCES/EPERM/EROFS/EISDIR/ETXTBSY 5, EBADF 6, EEXIST 80, ENOSPC/EDQUOT 101,
/// EIO 100 (101 when `writing`); every other errno is 31 (general failure).
/// A missing directory on the way is told apart (3) by the resolver, not here.
ResultCode DosErrorFromErrno(int err, bool writing = false);

/// Writes all `count` bytes to the open descriptor, however many writes it
/// takes. 0; else the DOS code (101 when a write takes nothing), and in *err
/// (when given) the errno of the write that failed (0 for one that took nothing).
ResultCode WriteAllTo(int fd, const void* data, std::size_t count, int* err = nullptr);

/// The host path of an existing entry named by a DOS-form path, found
/// component by component without regard to case: the name as given, then
/// its lower-case form (both without reading the directory), then the first
/// case-insensitive match in byte order. Links are followed; a dangling one
/// is no entry. An empty path or directory part is the current directory.
/// 2 when the entry is missing, 3 when a directory on the way is. *err (when
/// given) receives the errno behind a failure.
ResultCode ResolveExisting(std::string_view dosPath, std::string* hostPath, int* err = nullptr);

/// The host path under which a new file of that DOS-form name is created:
/// the existing entry of any case, else the lower-case form of the last
/// component inside the resolved directory.
ResultCode ResolveForCreate(std::string_view dosPath, std::string* hostPath);
/// The same relative to the open directory `dir`; *hostPath is relative to it.
/// *err (when given) receives the errno behind a failure.
ResultCode ResolveForCreateIn(int dir, std::string_view dosPath, std::string* hostPath,
                              int* err = nullptr);

/// DOS wildcard match over name and extension split at the last dot,
/// without regard to case ("MSG.*", "*.MSG", "?" and "*" in each half).
bool WildcardMatch(std::string_view pattern, std::string_view name);

/// One entry found by a directory search.
struct SearchEntry {
  std::string name;      // the host name as stored
  std::string hostPath;  // directory + name
  std::uint8_t attr = 0;
  std::int64_t size = 0;  // filled only when the search asked for sizes
};

class DosFile;

/// DOS find first / find next over "DIR\PATTERN" with an attribute mask.
/// Hidden, system and directory entries are returned only when the mask asks
/// for them; read-only and archive (ordinary) files always. A dangling link
/// is no entry. Streams the directory: memory does not grow with its size.
/// The directory read's entry type answers the mask, so entries are stat'ed
/// only for links, unknown types and `wantSize`; SearchEntry::attr carries
/// kAttrReadOnly only from such a stat (always with `wantSize`). A pattern
/// without wildcards is resolved directly, with no directory read.
/// The directory is resolved once, by FindFirst; the entry found can then
/// be reached inside it (EntryDir, EntryName) without another lookup.
class DirSearch {
 public:
  DirSearch() = default;
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;
  ~DirSearch();

  /// Starts the search; 0 with the first entry in Current(), 18 when nothing
  /// matches, 3 when the directory is missing, else the DOS code.
  ResultCode FindFirst(std::string_view dosPattern, std::uint8_t mask, bool wantSize = false);
  /// The same relative to a directory already open (`dir`, not owned);
  /// SearchEntry::hostPath is then relative to it. A wildcard pattern
  /// without a directory part reads `dir` itself, with no lookup.
  ResultCode FindFirstIn(int dir, std::string_view dosPattern, std::uint8_t mask,
                         bool wantSize = false);
  /// 0 with the next entry in Current(), 18 at the end.
  ResultCode FindNext();
  const SearchEntry& Current() const { return current_; }
  /// The errno of the host call that broke the search off (its DOS code
  /// alone may be 31 for many causes); 0 after a success or a normal end.
  int LastErrno() const { return lastErrno_; }

  /// The directory and the name by which the current entry is reached
  /// (the search's open directory and the name it found there).
  int EntryDir() const;
  const std::string& EntryName() const;

 private:
  ResultCode Start(std::string_view pattern, std::uint8_t mask, bool wantSize);
  ResultCode Advance();
  /// Ends the directory read and lets go of the directory.
  void Stop();
  std::unique_ptr<DirStream> stream_;
  int base_ = kCurrentDirectory;  // where the pattern is looked up
  int dir_ = -1;         // the searched directory, while the stream lives
  bool ownsDir_ = false;
  std::string dirHost_;  // host path of the directory, for SearchEntry::hostPath
  std::string pattern_;
  std::uint8_t mask_ = 0;
  bool wantSize_ = false;
  int lastErrno_ = 0;
  SearchEntry current_;
};

/// An open file in DOS terms. Closed on destruction (result ignored there).
class DosFile {
 public:
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();

  bool IsOpen() const { return fd_ >= 0; }
  /// With false, the opens by DOS name below follow no final symbolic link:
  /// a link is refused with 5 (for files that must be the area's own).
  void FollowLinks(bool follow) { followLinks_ = follow; }
  /// With true, every write of a file opened for writing goes to its end in
  /// one step (O_APPEND), however many processes append at once.
  void AppendOnly(bool append) { appendOnly_ = append; }
  /// Opens an existing file with a DOS open-mode byte (access in bits 0-2).
  /// Opening a read-only file (owner write bit clear) for writing fails with 5,
  /// also as root.
  ResultCode OpenExisting(std::string_view dosName, std::uint8_t mode);
  /// The same for a DOS-form name looked up relative to the open directory `dir`.
  ResultCode OpenExistingByNameIn(int dir, std::string_view dosName, std::uint8_t mode);
  /// The same for the entry `name`, exactly as named, of the open directory `dir`.
  ResultCode OpenExistingIn(int dir, const std::string& name, std::uint8_t mode);
  /// Creates or truncates (DOS create); 5 when the existing file is read-only.
  ResultCode Create(std::string_view dosName);
  /// Opens the file read-write as it is, creating it (empty) when missing;
  /// never truncates. 5 when it is read-only.
  ResultCode OpenOrCreate(std::string_view dosName);
  /// The same for a DOS-form name relative to the open directory `dir`.
  ResultCode OpenOrCreateIn(int dir, std::string_view dosName);
  /// Creates a new file only when no entry of that name exists (80 when one does).
  ResultCode CreateNew(std::string_view dosName);

  /// Opens the entry `name` of `dir` with open(2) flags as they are, and no
  /// DOS rule: for callers that check the open descriptor themselves.
  ResultCode OpenRawIn(int dir, const std::string& name, int flags);
  /// The errno of the host call that failed the last operation on this
  /// file, which its DOS code alone may not tell (31 stands for many); 0
  /// after a success or a refusal by a DOS rule.
  int LastErrno() const { return lastErrno_; }
  /// The open descriptor (for checks on it through the FileSystem seam).
  int Descriptor() const { return fd_; }

  /// Reads until `count` bytes are in or the file ends.
  ResultCode Read(void* buf, std::size_t count, std::size_t* done);
  /// One read of at most `count` bytes: fewer when fewer are there now;
  /// 0 in *done at the end of the file.
  ResultCode ReadSome(void* buf, std::size_t count, std::size_t* done);
  /// Writes all bytes; a short write is 101, a handle opened read-only 5.
  ResultCode Write(const void* buf, std::size_t count);
  ResultCode Seek(std::int64_t offset);
  ResultCode SeekEnd(std::int64_t* size);
  ResultCode Sync();
  ResultCode Close();

 private:
  ResultCode CreateWith(int dir, std::string_view dosName, int extraFlags);
  ResultCode OpenAt(int dir, const std::string& path, int flags);
  /// The DOS code of a failed host call, its errno kept for LastErrno().
  ResultCode HostFailure(int err, bool writing);
  int fd_ = -1;
  int lastErrno_ = 0;
  bool followLinks_ = true;
  bool appendOnly_ = false;
};

/// The DOS rules over an existing entry about to be opened with `flags`
/// (O_RDONLY, O_WRONLY, O_RDWR): directories and read-only files are not
/// written (5), FIFOs, sockets and devices never opened (5).
ResultCode RefuseOpen(const FileStat& st, bool forWriting);

/// Erases a file; 5 when it is read-only (also as root), 2 when missing.
ResultCode EraseFile(std::string_view dosName);
/// Erases the entry `name` of the open directory `dir` by the same rules.
ResultCode EraseFileIn(int dir, const std::string& name, int* err = nullptr);

/// Directory part of a DOS-form path (up to and including the last separator).
std::string_view DosDirectoryPart(std::string_view dosPath);

}  // namespace platform
