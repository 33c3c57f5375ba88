// Syncing files and their directory together, under the power-cut
// simulator, on file systems that sync themselves whole, on those that
// refuse to, and on those whose syncfs says it did and did nothing (FUSE).

#include "platform/durability.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/faulty_file_system.h"
#include "common/file_system_kinds.h"
#include "common/power_cut_file_system.h"
#include "common/temp_dir.h"
#include "platform/context.h"

namespace {

namespace fs = std::filesystem;
using platform::Files;
using test_common::FsCall;

/// A file system of a given type, over the simulator: its syncfs a barrier
/// (the simulator's) or one that does nothing and says it did.
class Kind final : public test_common::TypedFileSystem {
 public:
  Kind(std::uint64_t type, bool barrier, platform::FileSystem& inner)
      : TypedFileSystem(type, inner), barrier_(barrier) {}
  int SyncFileSystem(int fd) override {
    ++syncfsAsked;
    return barrier_ ? inner_.SyncFileSystem(fd) : 0;
  }
  int syncfsAsked = 0;

 private:
  bool barrier_;
};

TEST(SyncTogether, EveryNameLastsWithItsWholeFileOnceTheSyncEndsAndNoneBefore) {
  struct Case {
    const char* kind;
    std::uint64_t type;  // what statfs says of the file system
    bool barrier;        // its syncfs syncs (FUSE's reaches no daemon, FAT's in FUSE neither)
    int syncfs;          // what the file system answers a syncfs
    int want;
    bool refused;        // the caller's memory afterwards
    bool lasting;        // both files last after the call
    bool syncfsAsked;
  };
  const Case cases[] = {
      {"ext4", test_common::kExt4Type, true, 0, 0, false, true, true},
      {"ext4, refusing", test_common::kExt4Type, true, ENOSYS, 0, true, true, true},
      {"ext4, refusing", test_common::kExt4Type, true, EOPNOTSUPP, 0, true, true, true},
      {"ext4, refusing", test_common::kExt4Type, true, EINVAL, 0, true, true, true},
      // Writes lost: told, not covered by syncs of each file, which may
      // well not report it again.
      {"ext4, failing", test_common::kExt4Type, true, EIO, EIO, false, false, true},
      {"FUSE", test_common::kFuseType, false, 0, 0, true, true, false},
      {"FAT", test_common::kMsdosType, false, 0, 0, true, true, false},
      {"another", 0x6969 /* NFS */, true, 0, 0, true, true, false},
  };
  const std::map<std::string, std::string> written = {{"2.msg", "second"}, {"3.msg", "third"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + ", syncfs " + std::to_string(c.syncfs));
    test_common::TempDir t;
    fs::create_directory(t / "area");
    test_common::FaultyFileSystem answers;
    if (c.syncfs != 0) answers.FailAt(1, c.syncfs, FsCall::kSyncFileSystem, /*sticky=*/true);
    test_common::PowerCutFileSystem sim({t / "area"}, t / "shadow", answers);
    Kind kind(c.type, c.barrier, sim);
    test_common::InstalledFileSystem installed(kind);
    int dir = -1;
    ASSERT_EQ(Files().Open(platform::kCurrentDirectory, (t / "area").string(), O_RDONLY | O_DIRECTORY, 0, &dir), 0);
    std::vector<int> files;
    for (const auto& [name, bytes] : written) {
      int fd = -1;
      ASSERT_EQ(Files().Open(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0644, &fd), 0);
      std::size_t done = 0;
      ASSERT_EQ(Files().Write(fd, bytes.data(), bytes.size(), &done), 0);
      files.push_back(fd);
    }

    bool refused = false;
    EXPECT_EQ(platform::SyncTogether(dir, files, &refused), c.want);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(kind.syncfsAsked > 0, c.syncfsAsked);
    if (c.want != 0) EXPECT_EQ(answers.Calls(FsCall::kSync), 0u) << "a failed syncfs retried file by file";
    for (const auto& state : sim.DurableStates()) {
      for (const auto& [name, file] : state.dirs[0])
        EXPECT_EQ(file.bytes, written.at(name)) << name << " lasts only whole, after " << state.sync;
    }
    EXPECT_EQ(sim.DurableStates().back().dirs[0].size(), c.lasting ? written.size() : 0u);

    // Told of the refusal, the next call asks for no syncfs; untold, it
    // does where it is a barrier.
    const int asked = kind.syncfsAsked;
    EXPECT_EQ(platform::SyncTogether(dir, files, &refused), c.want);
    EXPECT_EQ(kind.syncfsAsked, asked + (c.refused ? 0 : 1));
    EXPECT_EQ(platform::SyncTogether(dir, files), c.want);
    EXPECT_EQ(kind.syncfsAsked, asked + (c.refused ? (c.syncfsAsked ? 1 : 0) : 2));
    EXPECT_EQ(platform::SyncsEachFile(dir), !c.syncfsAsked);
    for (const int fd : files) EXPECT_EQ(Files().Close(fd), 0);
    EXPECT_EQ(Files().Close(dir), 0);
  }
}

}  // namespace
