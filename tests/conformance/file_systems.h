#pragma once
// The file systems the sweeps run on: the real one as it is, and the real
// one as file systems that lack one of its services (or several, as FUSE
// and FAT: common/file_system_kinds.h), so that the way around each lack
// is swept too.

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/file_system_kinds.h"
#include "common/forwarding_file_system.h"

namespace conformance {

using test_common::NoSyncFsFileSystem;

/// A file system without unnamed files and without hard links, as FAT or
/// SMB: a message is staged under a temp name and renamed to its own.
class NoHardLinksFileSystem : public test_common::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    if ((f & O_TMPFILE) == O_TMPFILE) return EOPNOTSUPP;
    return inner_.Open(d, p, f, m, fd);
  }
  int Link(int, const std::string&, const std::string&) override { return EPERM; }
  int LinkOpen(int, int, const std::string&) override { return EPERM; }
};

/// The same without a rename that keeps an existing name either, as some
/// network file systems: a message is written under its own name at once.
class NoKeepingRenameFileSystem final : public NoHardLinksFileSystem {
 public:
  using NoHardLinksFileSystem::NoHardLinksFileSystem;
  int RenameNoReplace(int, const std::string&, const std::string&) override { return EINVAL; }
};

struct SweptFileSystem {
  const char* name;
  platform::FileSystem* files;
};

class SweptFileSystems {
 public:
  std::vector<SweptFileSystem> All() {
    return {{"as it is", &platform::RealFileSystem()},
            {"without unnamed files", &noUnnamed_},
            {"without syncfs", &noSyncFs_},
            {"without change notification", &unwatched_},
            {"FUSE-like", &fuseLike_},
            {"FAT-like", &fatLike_}};
  }

 private:
  test_common::NoUnnamedFileSystem noUnnamed_;
  NoSyncFsFileSystem noSyncFs_;
  test_common::UnwatchedFileSystem unwatched_;
  test_common::FuseLikeFileSystem fuseLike_;
  test_common::FatLikeFileSystem fatLike_;
};

/// The file systems numbering is tried on: as it is, and without change
/// notification (a network file system), where a format that keeps a view
/// of its area must read the area itself at every question.
class NumberingFileSystems {
 public:
  std::vector<SweptFileSystem> All() {
    return {{"as it is", &platform::RealFileSystem()}, {"without change notification", &unwatched_}};
  }

 private:
  test_common::UnwatchedFileSystem unwatched_;
};

/// The file systems on which a message reaches the area each its own way:
/// linked from an unnamed file, linked from a temp name, renamed from one,
/// created under its own name.
class PublishingFileSystems {
 public:
  std::vector<SweptFileSystem> All() {
    return {{"as it is", &platform::RealFileSystem()},
            {"without unnamed files", &noUnnamed_},
            {"without hard links", &noLinks_},
            {"without hard links or a rename that keeps a name", &noKeepingRename_}};
  }

 private:
  test_common::NoUnnamedFileSystem noUnnamed_;
  NoHardLinksFileSystem noLinks_;
  NoKeepingRenameFileSystem noKeepingRename_;
};

}  // namespace conformance
