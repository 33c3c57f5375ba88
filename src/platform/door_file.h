#pragma once
// Opening and erasing a door's notification, which other local users may
// be able to write to and the door may still be writing: nothing here
// follows a final symbolic link, blocks, or erases a file other than the
// one that was read.

#include <cstdint>
#include <string>

#include "platform/dos_files.h"
#include "platform/file_system.h"
#include "support/result_code.h"

namespace platform {

/// What opening a notification found.
enum class DoorFileState : std::uint8_t {
  kReadable,      // open: a regular file that no other process has open for writing
  kLink,          // a symbolic link: no notification, not opened
  kNotRegular,    // a FIFO, socket, device or directory: not read
  kBeingWritten,  // another process has it open for writing: not read
};

/// Opens the entry `name` of the open directory `dir` as a notification:
/// without following a final link and without blocking, checked to be a
/// regular file on the descriptor, under a read lease for as long as it is
/// open (no writer can open it meanwhile; where the file system or the
/// file's owner grants no lease, the check at the erase stands alone).
/// 0 with *state (the file open only for kReadable) and, open, *identity
/// (its stat); else the DOS code.
support::ResultCode OpenDoorFile(int dir, const std::string& name, DosFile* file,
                                 FileStat* identity, DoorFileState* state);

/// Erases the entry if it is still the file `identity` describes (same
/// inode, size, modification and change time; no inode where inode
/// numbers do not last, file_system_kind.h); *changed, and nothing erased, when
/// it is not. As EraseFile otherwise: 5 when it is read-only, 2 when gone;
/// *err (when given) the errno of the call that failed.
support::ResultCode EraseDoorFileIfUnchanged(int dir, const std::string& name,
                                             const FileStat& identity, bool* changed, int* err = nullptr);

}  // namespace platform
