// Syncing files and their directory together, under the power-cut
// simulator, on file systems that sync themselves whole and on those that
// refuse to.

#include "platform/durability.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/faulty_file_system.h"
#include "common/power_cut_file_system.h"
#include "common/temp_dir.h"
#include "platform/context.h"

namespace {

namespace fs = std::filesystem;
using platform::Files;
using test_common::FsCall;

TEST(SyncTogether, EveryNameLastsWithItsWholeFileOnceTheSyncEndsAndNoneBefore) {
  struct Case {
    int syncfs;      // what the file system answers a syncfs
    int want;
    bool refused;    // the caller's memory afterwards
    bool lasting;    // both files last after the call
  };
  const Case cases[] = {
      {0, 0, false, true},          {ENOSYS, 0, true, true}, {EOPNOTSUPP, 0, true, true},
      {EINVAL, 0, true, true},      {EIO, EIO, false, false},
  };
  const std::map<std::string, std::string> written = {{"2.msg", "second"}, {"3.msg", "third"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.syncfs);
    test_common::TempDir t;
    fs::create_directory(t / "area");
    test_common::FaultyFileSystem answers;
    if (c.syncfs != 0) answers.FailAt(1, c.syncfs, FsCall::kSyncFileSystem, /*sticky=*/true);
    test_common::PowerCutFileSystem sim({t / "area"}, t / "shadow", answers);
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
    for (const auto& state : sim.DurableStates()) {
      for (const auto& [name, file] : state.dirs[0])
        EXPECT_EQ(file.bytes, written.at(name)) << name << " lasts only whole, after " << state.sync;
    }
    EXPECT_EQ(sim.DurableStates().back().dirs[0].size(), c.lasting ? written.size() : 0u);

    // Told of the refusal, the next call asks for no syncfs; untold, it does.
    const std::uint64_t asked = answers.Calls(FsCall::kSyncFileSystem);
    EXPECT_EQ(platform::SyncTogether(dir, files, &refused), c.want);
    EXPECT_EQ(answers.Calls(FsCall::kSyncFileSystem), asked + (c.refused ? 0 : 1));
    EXPECT_EQ(platform::SyncTogether(dir, files), c.want);
    EXPECT_EQ(answers.Calls(FsCall::kSyncFileSystem), asked + (c.refused ? 1 : 2));
    for (const int fd : files) EXPECT_EQ(Files().Close(fd), 0);
    EXPECT_EQ(Files().Close(dir), 0);
  }
}

}  // namespace
