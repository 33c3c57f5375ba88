#include "common/faulty_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "platform/context.h"

namespace {

namespace fs = std::filesystem;
using test_common::FaultyFileSystem;
using test_common::FsCall;
using test_common::TempDir;

TEST(FaultyFileSystem, InstallsItselfAndRestores) {
  platform::FileSystem* before = &platform::Files();
  {
    FaultyFileSystem outer;
    EXPECT_EQ(&platform::Files(), &outer);
    {
      FaultyFileSystem inner(static_cast<platform::FileSystem&>(outer));  // faults stack
      EXPECT_EQ(&platform::Files(), &inner);
    }
    EXPECT_EQ(&platform::Files(), &outer);
  }
  EXPECT_EQ(&platform::Files(), before);
}

TEST(FaultyFileSystem, FailsTheNthCallOfAKindOrOfAny) {
  TempDir t;
  test_common::WriteFile(t / "f", "x");
  const std::string p = (t / "f").string();
  struct Case { FsCall kind; std::uint64_t n; bool sticky; std::vector<int> want; };
  // Four stats in a row; which of them fail.
  const Case cases[] = {
      {FsCall::kStat, 2, false, {0, EIO, 0, 0}},
      {FsCall::kStat, 2, true, {0, EIO, EIO, EIO}},
      {FsCall::kAny, 3, false, {0, 0, EIO, 0}},
      {FsCall::kOpen, 1, true, {0, 0, 0, 0}},
      {FsCall::kStat, 0, true, {0, 0, 0, 0}},  // disarmed
  };
  for (const Case& c : cases) {
    FaultyFileSystem faulty;
    faulty.FailAt(c.n, EIO, c.kind, c.sticky);
    std::vector<int> got;
    platform::FileStat st;
    for (int i = 0; i < 4; ++i) got.push_back(platform::Files().Stat(platform::kCurrentDirectory, p, true, &st));
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(faulty.Calls(), 4u);
    EXPECT_EQ(faulty.Calls(FsCall::kStat), 4u);
    EXPECT_EQ(faulty.Calls(FsCall::kOpen), 0u);
  }
}

TEST(FaultyFileSystem, RangeThenSuccess) {
  TempDir t;
  FaultyFileSystem faulty;
  faulty.FailRange(2, 3, EACCES, FsCall::kStat);
  platform::FileStat st;
  std::vector<int> got;
  for (int i = 0; i < 6; ++i) got.push_back(platform::Files().Stat(platform::kCurrentDirectory, t.str(), true, &st));
  EXPECT_EQ(got, (std::vector<int>{0, EACCES, EACCES, EACCES, 0, 0}));
  EXPECT_EQ(faulty.Injected(), 3u);
}

TEST(FaultyFileSystem, FailedCloseStillCloses) {
  TempDir t;
  FaultyFileSystem faulty;
  int fd = -1;
  ASSERT_EQ(platform::Files().Open(platform::kCurrentDirectory, (t / "f").string(), O_CREAT | O_RDWR, 0644, &fd), 0);
  faulty.FailAt(1, EIO, FsCall::kClose);
  EXPECT_EQ(platform::Files().Close(fd), EIO);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor is gone
}

TEST(FaultyFileSystem, DirectoryReadsAreCalls) {
  TempDir t;
  test_common::WriteFile(t / "a", "x");
  FaultyFileSystem faulty;
  std::unique_ptr<platform::DirStream> dir;
  ASSERT_EQ(platform::Files().OpenDir(platform::kCurrentDirectory, t.str(), &dir), 0);
  faulty.FailAt(1, EIO, FsCall::kReadDir);
  platform::DirEntry e;
  bool end = false;
  EXPECT_EQ(dir->Next(&e, &end), EIO);
  ASSERT_EQ(dir->Next(&e, &end), 0);
  EXPECT_FALSE(end);
  EXPECT_EQ(e.name, "a");
  ASSERT_EQ(dir->Next(&e, &end), 0);
  EXPECT_TRUE(end);
  EXPECT_EQ(faulty.Calls(FsCall::kReadDir), 3u);
  EXPECT_EQ(faulty.Calls(FsCall::kOpenDir), 1u);
}

}  // namespace
