#pragma once
// Making several changes in one directory last together, with as few
// waits for the disk as the file system allows.

#include <vector>

namespace platform {

/// Makes the data of the open `files` and the entries of the directory
/// `dir` durable: one sync of the whole file system that holds `dir`
/// (syncfs) where that file system is known to make it a barrier
/// (file_system_kind.h), else a sync of each file in their order, then
/// one of the directory; the same where a syncfs is refused (ENOSYS,
/// EOPNOTSUPP, EINVAL). A syncfs that fails otherwise (EIO) is the answer:
/// the file system lost writes, and a later fsync of a file may well
/// report nothing of it.
/// `syncfsRefused`, when not null, is the caller's memory that the syncfs
/// is not to be had here: set when it was refused or the file system is
/// not known for it, and once set the syncfs is not asked again (a caller
/// that must then sync what it writes itself knows so). 0, or the errno of
/// the first sync that failed (the later ones are not made).
int SyncTogether(int dir, const std::vector<int>& files, bool* syncfsRefused = nullptr);

/// Whether SyncTogether on `dir` would sync each file itself (so that a
/// caller that writes files in place must hand them to it, or sync them).
bool SyncsEachFile(int dir);

/// Makes the data of the open `files` durable, not the names in `dir`:
/// one syncfs of the file system that holds `dir`, else (refused, as
/// above) a sync of each file in their order. What must last before a
/// name can: a disk may keep a name by its own writeback at any moment,
/// and a name that lasts without its file's bytes is an empty file.
/// `syncfsRefused` and the result as SyncTogether's.
int SyncData(int dir, const std::vector<int>& files, bool* syncfsRefused = nullptr);

}  // namespace platform
