#include "platform/file_system_kind.h"

#include "platform/context.h"
#include "platform/file_system.h"

namespace platform {
namespace {

// statfs f_type values (linux/magic.h).
constexpr std::uint64_t kExt = 0xEF53;  // ext2, ext3, ext4 alike
constexpr std::uint64_t kXfs = 0x58465342;
constexpr std::uint64_t kBtrfs = 0x9123683E;
constexpr std::uint64_t kF2fs = 0xF2F52010;
constexpr std::uint64_t kTmpfs = 0x01021994;
constexpr std::uint64_t kRamfs = 0x858458F6;
constexpr std::uint64_t kMsdos = 0x4D44;  // vfat and msdos alike
constexpr std::uint64_t kExfat = 0x2011BAB0;
constexpr std::uint64_t kFuse = 0x65735546;

}  // namespace

FileSystemKind KindOfType(std::uint64_t type) {
  switch (type) {
    case kExt:
    case kXfs:
    case kBtrfs:
    case kF2fs:
    case kTmpfs:
    case kRamfs: return {true, true};
    case kMsdos:
    case kExfat:
    case kFuse: return {false, false};
    default: return {false, true};  // overlay, NFS, SMB, ...: syncs per file
  }
}

FileSystemKind KindOf(int fd) {
  std::uint64_t type = 0;
  if (Files().FileSystemType(fd, &type) != 0) return {};
  return KindOfType(type);
}

}  // namespace platform
