#pragma once
// The file systems the sweeps run on: the real one as it is, and the real
// one as file systems that lack one of its services (or several, as FUSE
// and FAT: common/file_system_kinds.h), so that the way around each lack
// is swept too.

#include <cerrno>
#include <vector>

#include "common/file_system_kinds.h"
#include "common/forwarding_file_system.h"

namespace conformance {

/// A file system that cannot be synced whole (syncfs), as some network ones.
class NoSyncFsFileSystem final : public test_common::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int SyncFileSystem(int) override { return ENOSYS; }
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

}  // namespace conformance
