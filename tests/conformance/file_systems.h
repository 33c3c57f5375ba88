#pragma once
// The file systems the sweeps run on: the real one as it is, and the real
// one as file systems that lack one of its services, so that the way
// around each lack is swept too.

#include <cerrno>
#include <vector>

#include "common/forwarding_file_system.h"

namespace conformance {

using test_common::NoSyncFsFileSystem;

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
            {"without change notification", &unwatched_}};
  }

 private:
  test_common::NoUnnamedFileSystem noUnnamed_;
  NoSyncFsFileSystem noSyncFs_;
  test_common::UnwatchedFileSystem unwatched_;
};

}  // namespace conformance
