#pragma once
// File access that tolerates other processes holding the same files: a
// byte-addressed handle, basic steps that retry "access denied", two
// directory-search queries and three complete operations that open, work
// and close within one call. Names are DOS-form paths (see dos_files.h);
// FileExists and the three operations also come in ...In forms, which look
// the name up relative to an open directory instead of the current one.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "support/result_code.h"

namespace platform {

/// Attempts a basic step makes while the system answers access denied.
inline constexpr std::uint16_t LockRetryLimit = 150;
/// The 8000-byte zero block that ExtendWithZeros writes per step.
inline constexpr std::uint16_t kZeroBlockSize = 8000;

/// Result code of the latest BindFile, OpenExistingRetrying,
/// ReadBlockRetrying or WriteBlockRetrying (process-wide).
support::ResultCode& LastFileResult();

/// A handle for one file: its name, whether it is open, its position.
/// Records are 1 byte long, so positions and counts are in bytes.
struct BlockFile {
  std::string name;  // a DOS-form path, or an entry of `dir` exactly as named
  int dir = -1;      // an open directory (not owned), or -1 for a DOS path
  int base = kCurrentDirectory;  // where a DOS path is looked up (not owned)
  bool ownFile = false;  // a regular file itself: no final symbolic link is followed
  std::int64_t position = 0;
  DosFile file;
  bool IsOpen() const { return file.IsOpen(); }
};

/// Records the name (a DOS path relative to the current directory); no
/// file access; always succeeds.
bool BindFile(BlockFile& f, std::string_view name);
/// Records an entry of an open directory instead (see AreaDirectory::BindMessage).
void BindFileIn(BlockFile& f, int dir, const std::string& name);
/// Opens the existing file with DefaultOpenMode(), position 0; retried on 5.
bool OpenExistingRetrying(BlockFile& f, std::uint16_t recordSize);
/// Reads up to count bytes at the position; fewer (end of file) is success.
bool ReadBlockRetrying(BlockFile& f, void* buf, std::uint16_t count, std::uint16_t* done);
/// Writes count bytes at the position; fewer is failure 101.
bool WriteBlockRetrying(BlockFile& f, const void* buf, std::uint16_t count);

/// Moves the position to a byte offset from the start.
support::ResultCode SeekBlockFile(BlockFile& f, std::int64_t offset);
/// Moves the position to the end; the size into *size.
support::ResultCode SeekBlockFileEnd(BlockFile& f, std::int64_t* size);
/// Closes the file if open (0 when it was not).
support::ResultCode CloseBlockFile(BlockFile& f);

/// Size of the first entry of any kind matching the name (mask 3Fh); -1 when
/// none. Sizes beyond the signed 32-bit range are given as its maximum.
std::int32_t FileSizeByName(std::string_view name);
/// True when a search with mask 23h finds an entry: ordinary, read-only and
/// hidden files count; directories and system entries do not.
bool FileExists(std::string_view name);
bool FileExistsIn(int dir, std::string_view name);

/// Reads count bytes at pos into buf; 8888 when there is no such file. A read
/// past the end succeeds and leaves the rest of buf as it was. The ...In
/// forms here and below give in *err (when given) the errno of the step that
/// failed, which the DOS code alone may not tell (0 when none did).
support::ResultCode ReadBytesAt(std::string_view name, void* buf, std::uint16_t count,
                                std::int32_t pos);
support::ResultCode ReadBytesAtIn(int dir, std::string_view name, void* buf,
                                  std::uint16_t count, std::int32_t pos, int* err = nullptr);
/// Writes count bytes at pos, creating the file when missing; bytes between
/// the old end and pos read as zeros. The file is written only as a regular
/// file of its own (a symbolic link in its place is refused with 5).
support::ResultCode WriteBytesAt(std::string_view name, const void* buf, std::uint16_t count,
                                 std::int32_t pos);
support::ResultCode WriteBytesAtIn(int dir, std::string_view name, const void* buf,
                                   std::uint16_t count, std::int32_t pos, int* err = nullptr);
/// Lengthens the file (created when missing) with zero bytes up to size;
/// never shortens it; a negative size writes nothing. The end is found and
/// the zeros written under an exclusive lock, so that two processes
/// lengthening at once never write zeros over what the other stored. As
/// WriteBytesAt, a symbolic link in its place is refused.
support::ResultCode ExtendWithZeros(std::string_view name, std::int32_t size);
support::ResultCode ExtendWithZerosIn(int dir, std::string_view name, std::int32_t size,
                                      int* err = nullptr);

}  // namespace platform
