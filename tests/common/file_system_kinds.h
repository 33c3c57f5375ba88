#pragma once
// The real file system as the kinds that lack what it has, on the seam, so
// that the ways around each lack are swept where no such file system can
// be mounted (the mounted runs: tests/reliability/mounted_file_systems_test.cc):
//
// - FuseLikeFileSystem: of type FUSE, whose syncfs succeeds and syncs
//   nothing (it reaches no daemon);
// - FatLikeFileSystem: of type FAT (msdos), without unnamed files, hard
//   links or a rename that keeps an existing name, its syncfs syncing
//   nothing, and its inode numbers another set for each object made (each
//   one a mount: FAT numbers its inodes as it loads them).

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "common/forwarding_file_system.h"

namespace test_common {

inline constexpr std::uint64_t kFuseType = 0x65735546;
inline constexpr std::uint64_t kMsdosType = 0x4D44;
inline constexpr std::uint64_t kExt4Type = 0xEF53;

/// Answers `type` for every statfs; else the inner file system as it is.
class TypedFileSystem : public ForwardingFileSystem {
 public:
  explicit TypedFileSystem(std::uint64_t type, platform::FileSystem& inner = platform::RealFileSystem())
      : ForwardingFileSystem(inner), type_(type) {}
  int FileSystemType(int, std::uint64_t* type) override {
    *type = type_;
    return 0;
  }

 private:
  std::uint64_t type_;
};

class FuseLikeFileSystem : public TypedFileSystem {
 public:
  explicit FuseLikeFileSystem(platform::FileSystem& inner = platform::RealFileSystem())
      : TypedFileSystem(kFuseType, inner) {}
  int SyncFileSystem(int) override { return 0; }
};

class FatLikeFileSystem final : public TypedFileSystem {
 public:
  explicit FatLikeFileSystem(platform::FileSystem& inner = platform::RealFileSystem())
      : TypedFileSystem(kMsdosType, inner), salt_(NextSalt()) {}

  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    if ((f & O_TMPFILE) == O_TMPFILE) return EOPNOTSUPP;
    return inner_.Open(d, p, f, m, fd);
  }
  int Link(int, const std::string&, const std::string&) override { return EPERM; }
  int LinkOpen(int, int, const std::string&) override { return EPERM; }
  int RenameNoReplace(int, const std::string&, const std::string&) override { return EINVAL; }
  int SyncFileSystem(int) override { return 0; }
  int Stat(int d, const std::string& p, bool f, platform::FileStat* st) override {
    const int err = inner_.Stat(d, p, f, st);
    if (err == 0) st->inode = Salted(st->inode);
    return err;
  }
  int StatOpen(int fd, platform::FileStat* st) override {
    const int err = inner_.StatOpen(fd, st);
    if (err == 0) st->inode = Salted(st->inode);
    return err;
  }
  int OpenDir(int d, const std::string& p, std::unique_ptr<platform::DirStream>* s) override {
    std::unique_ptr<platform::DirStream> inner;
    const int err = inner_.OpenDir(d, p, &inner);
    if (err == 0) *s = std::make_unique<SaltedStream>(std::move(inner), *this);
    return err;
  }

 private:
  class SaltedStream final : public platform::DirStream {
   public:
    SaltedStream(std::unique_ptr<platform::DirStream> inner, const FatLikeFileSystem& fs)
        : inner_(std::move(inner)), fs_(fs) {}
    int Next(platform::DirEntry* e, bool* end) override {
      const int err = inner_->Next(e, end);
      if (err == 0 && !*end) e->inode = fs_.Salted(e->inode);
      return err;
    }

   private:
    std::unique_ptr<platform::DirStream> inner_;
    const FatLikeFileSystem& fs_;
  };

  /// Another for each object, also in a child forked after an object was
  /// made (the pid tells them apart); never touching the low 32 bits.
  static std::uint64_t NextSalt() {
    static std::atomic<std::uint64_t> mounts{0};
    return (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++mounts << 32);
  }
  std::uint64_t Salted(std::uint64_t inode) const { return inode == 0 ? 0 : inode ^ salt_; }

  std::uint64_t salt_;
};

}  // namespace test_common
