#pragma once
// What the file system that holds a descriptor is known to keep, told by
// its type (statfs f_type), since neither a syncfs that does nothing nor
// inode numbers that change at the next mount say so by an error:
//
// - a syncfs that is a barrier: it writes back every file's data and every
//   directory of the file system before it returns (ext2/3/4, xfs, btrfs,
//   f2fs; tmpfs, ramfs, which have no disk to write to). On FUSE it
//   reaches no daemon (no file's fsync is sent), on network file systems it
//   may not reach the server: there each file and its directory are synced.
// - inode numbers that stay a file's for its life, across a remount and a
//   rename: not on FAT (vfat, msdos, exFAT number inodes as they load them)
//   nor on FUSE (a daemon may give a node another number when the kernel
//   forgets it, and does at its next start). A journal knows a message
//   there by its bytes instead.
//
// A type that cannot be read counts as keeping neither.

#include <cstdint>

namespace platform {

struct FileSystemKind {
  bool syncFsIsBarrier = false;
  bool inodesStable = false;
};

/// What the file system of type `type` (statfs f_type) keeps.
FileSystemKind KindOfType(std::uint64_t type);
/// What the file system holding the open descriptor `fd` keeps, by its
/// type through the context's FileSystem.
FileSystemKind KindOf(int fd);

}  // namespace platform
