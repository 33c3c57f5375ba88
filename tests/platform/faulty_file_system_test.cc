/*
 * Drives a wrapper around the platform file system that counts calls and makes chosen ones fail.
 * Constructing a FaultyFileSystem puts it behind platform::Files(), so a test builds one, arms it
 * by call number (FailAt, FailRange) or by path (FailOnPath), and then goes through Files() as
 * other code would. A fault shows as the errno value the call returns, while Calls() and
 * Injected() tell how many calls were seen and how many were failed. Preparation that has to
 * succeed comes before the arming.
 */
#include "common/faulty_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "platform/context.h"

namespace {

namespace fs = std::filesystem;
using test_common::FaultyFileSystem;
using test_common::FsCall;
using test_common::TempDir;
using platform::Files;
using Request = platform::FileSystem::LockRequest;

TEST(FaultyFileSystem, InstallsItselfAndRestores) {
  platform::FileSystem* before = &platform::Files();
  {
    FaultyFileSystem outer;
    EXPECT_EQ(&platform::Files(), &outer);
    {
      // The cast selects the constructor that wraps another file system; outer by itself would
      // match the copy constructor better.
      FaultyFileSystem inner(static_cast<platform::FileSystem&>(outer));  // faults stack
      EXPECT_EQ(&platform::Files(), &inner);
    }
    // A wrapper puts back what was installed when it was built, so wrappers must go in reverse
    // order of their making, which the nested scopes ensure.
    EXPECT_EQ(&platform::Files(), &outer);
  }
  EXPECT_EQ(&platform::Files(), before);
}

TEST(FaultyFileSystem, FailsTheNthCallOfAKindOrOfAny) {
  TempDir t;
  test_common::WriteFile(t / "f", "x");
  const std::string p = (t / "f").string();
  // n counts from 1 over calls of the given kind, or over calls of whatever kind for kAny. With
  // sticky the failing goes on from the nth call, so n = 2 gives 0, EIO, EIO, EIO; without it call
  // 3 succeeds again. An n of 0 fails nothing, sticky or not.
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
    // A failed call is counted like a successful one, so the total is four whichever of them fail.
    EXPECT_EQ(faulty.Calls(), 4u);
    EXPECT_EQ(faulty.Calls(FsCall::kStat), 4u);
    EXPECT_EQ(faulty.Calls(FsCall::kOpen), 0u);
  }
}

TEST(FaultyFileSystem, RangeThenSuccess) {
  TempDir t;
  FaultyFileSystem faulty;
  // The second number is how many calls fail, not the last one that does: from call 2 on, three
  // fail (2, 3 and 4), then 5 and 6 go through.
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
  // fcntl asks the kernel directly, past the wrapper. Linux frees a descriptor even when its close
  // reports EIO, and the wrapper does the same, so a caller must not close that number again.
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
  // The failed read used up no entry: the next one still yields "a".
  ASSERT_EQ(dir->Next(&e, &end), 0);
  EXPECT_FALSE(end);
  EXPECT_EQ(e.name, "a");
  ASSERT_EQ(dir->Next(&e, &end), 0);
  EXPECT_TRUE(end);
  // The failed read, the one that gave "a" and the one that found the end each count.
  EXPECT_EQ(faulty.Calls(FsCall::kReadDir), 3u);
  EXPECT_EQ(faulty.Calls(FsCall::kOpenDir), 1u);
}

/// Opens `name` in `dir`, makes one call on the descriptor and closes it.
int OnOpen(int dir, const std::string& name, int flags, const std::function<int(int fd)>& call) {
  int fd = -1;
  if (const int err = Files().Open(dir, name, flags, 0, &fd)) return err;
  // The call's own error is kept and the close's dropped; the kClose case below closes by itself
  // to see that one.
  const int err = call(fd);
  (void)Files().Close(fd);
  return err;
}

TEST(FaultyFileSystem, FailOnPathFailsThatFilesCallsOfTheKindAndNoOthers) {
  // Each case in a directory of its own holding "src" and the names
  // "a.jhr" (the one failed) and "a.jdx", as files, directories or not yet.
  enum class Names { kFiles, kDirectories, kNone };
  // call returns the errno value of the first step that fails, or 0. kNone is for calls that
  // create the name, as they would fail if it were already there.
  struct Case {
    FsCall kind;
    Names names;
    std::function<int(int dir, const std::string& name)> call;
  };
  // The lambdas in the table write to these by reference, so they have to outlive it.
  std::size_t done = 0;
  char byte = 0;
  platform::FileStat st;
  std::uint64_t type = 0;
  const auto on = [&](int flags, std::function<int(int)> call) {
    // flags and call are captured by copy because they are gone once on returns.
    return [flags, call](int d, const std::string& n) { return OnOpen(d, n, flags, call); };
  };
  const Case cases[] = {
      {FsCall::kOpen, Names::kFiles, on(O_RDONLY, [](int) { return 0; })},
      {FsCall::kRead, Names::kFiles, on(O_RDONLY, [&](int fd) { return Files().Read(fd, &byte, 1, &done); })},
      {FsCall::kWrite, Names::kFiles, on(O_RDWR, [&](int fd) { return Files().Write(fd, "w", 1, &done); })},
      {FsCall::kReadAt, Names::kFiles, on(O_RDONLY, [&](int fd) { return Files().ReadAt(fd, &byte, 1, 2, &done); })},
      {FsCall::kWriteAt, Names::kFiles, on(O_RDWR, [&](int fd) { return Files().WriteAt(fd, "w", 1, 2, &done); })},
      {FsCall::kSeek, Names::kFiles, on(O_RDONLY, [&](int fd) { return Files().Seek(fd, 1, SEEK_SET, nullptr); })},
      {FsCall::kSync, Names::kFiles, on(O_RDWR, [&](int fd) { return Files().Sync(fd); })},
      {FsCall::kStatOpen, Names::kFiles, on(O_RDONLY, [&](int fd) { return Files().StatOpen(fd, &st); })},
      {FsCall::kTruncate, Names::kFiles, on(O_RDWR, [&](int fd) { return Files().Truncate(fd, 1); })},
      {FsCall::kSyncFileSystem, Names::kFiles, on(O_RDONLY, [&](int fd) { return Files().SyncFileSystem(fd); })},
      {FsCall::kLease, Names::kFiles, on(O_RDONLY, [&](int fd) { return Files().Lease(fd, true); })},
      {FsCall::kLock, Names::kFiles, on(O_RDONLY, [&](int fd) { return Files().Lock(fd, Request::kTry); })},
      {FsCall::kLockRange, Names::kFiles, on(O_RDWR, [&](int fd) {
         return Files().LockRange(fd, platform::FileSystem::RangeLockKind::kOpenFile, true, 0, 1, Request::kTry);
       })},
      {FsCall::kFileSystemType, Names::kFiles, on(O_RDONLY, [&](int fd) { return Files().FileSystemType(fd, &type); })},
      {FsCall::kClose, Names::kFiles, [&](int d, const std::string& n) {
         int fd = -1;
         if (const int err = Files().Open(d, n, O_RDONLY, 0, &fd)) return err;
         return Files().Close(fd);
       }},
      {FsCall::kStat, Names::kFiles, [&](int d, const std::string& n) { return Files().Stat(d, n, false, &st); }},
      {FsCall::kUnlink, Names::kFiles, [&](int d, const std::string& n) { return Files().Unlink(d, n); }},
      {FsCall::kRename, Names::kFiles, [&](int d, const std::string& n) { return Files().Rename(d, n, n + ".old"); }},
      {FsCall::kRenameNoReplace, Names::kNone,
       [&](int d, const std::string& n) { return Files().RenameNoReplace(d, "src", n); }},  // the new name
      {FsCall::kLink, Names::kNone, [&](int d, const std::string& n) { return Files().Link(d, "src", n); }},
      {FsCall::kLinkOpen, Names::kNone, [&](int d, const std::string& n) {
         // O_TMPFILE makes a file without a name, so the path the fault matches can only be the
         // one LinkOpen is about to give it.
         return OnOpen(d, ".", O_TMPFILE | O_RDWR, [&](int fd) { return Files().LinkOpen(fd, d, n); });
       }},
      {FsCall::kOpenDir, Names::kDirectories, [&](int d, const std::string& n) {
         std::unique_ptr<platform::DirStream> s;
         return Files().OpenDir(d, n, &s);
       }},
      {FsCall::kReadDir, Names::kDirectories, [&](int d, const std::string& n) {
         std::unique_ptr<platform::DirStream> s;
         if (const int err = Files().OpenDir(d, n, &s)) return err;
         platform::DirEntry e;
         bool end = false;
         return s->Next(&e, &end);
       }},
      {FsCall::kAddWatch, Names::kDirectories, on(O_RDONLY | O_DIRECTORY, [&](int fd) {
         int queue = -1, watch = -1;
         if (const int err = Files().OpenWatchQueue(&queue)) return err;
         const int err = Files().AddWatch(queue, fd, &watch);
         (void)Files().Close(queue);
         return err;
       })},
  };
  for (const Case& c : cases) {
    TempDir t;
    test_common::WriteFile(t / "src", "0123");
    for (const char* name : {"a.jhr", "a.jdx"}) {
      if (c.names == Names::kFiles) test_common::WriteFile(t / name, "0123");
      if (c.names == Names::kDirectories) fs::create_directories(t / name / "entry");
    }
    FaultyFileSystem faulty;
    faulty.FailOnPath("a.jhr", EIO, c.kind);
    int dir = -1;
    ASSERT_EQ(Files().Open(platform::kCurrentDirectory, t.str(), O_RDONLY | O_DIRECTORY, 0, &dir), 0);
    EXPECT_EQ(c.call(dir, "a.jhr"), EIO) << static_cast<int>(c.kind);
    EXPECT_EQ(c.call(dir, "a.jdx"), 0) << static_cast<int>(c.kind);
    // One fault after both runs: it hit the one call of this kind on a.jhr, and not the open or
    // close around it.
    EXPECT_EQ(faulty.Injected(), 1u) << static_cast<int>(c.kind);
    // In the kClose case the fault is still armed here, but the directory's own path does not end
    // in a.jhr.
    EXPECT_EQ(Files().Close(dir), 0);
  }
}

TEST(FaultyFileSystem, FailOnPathMatchesThePathsEndHoweverTheFileIsNamed) {
  TempDir t;
  for (const char* name : {"a.jhr", "b.jhr", "a.jdx"}) test_common::WriteFile(t / name, "0123");
  int before = -1;  // a directory the wrapper did not see opened
  ASSERT_EQ(Files().Open(platform::kCurrentDirectory, t.str(), O_RDONLY | O_DIRECTORY, 0, &before), 0);
  FaultyFileSystem faulty;
  int jhr = -1;
  // Opened while nothing is armed: the wrapper has to note a descriptor's path at every open, or
  // the StatOpen below could not be matched.
  ASSERT_EQ(Files().Open(before, "a.jhr", O_RDONLY, 0, &jhr), 0);
  // Without a kind the fault covers different calls alike: Stat, StatOpen and Close all fail
  // below.
  faulty.FailOnPath(".jhr", EACCES);
  platform::FileStat st;
  EXPECT_EQ(Files().Stat(platform::kCurrentDirectory, (t / "a.jhr").string(), true, &st), EACCES);
  EXPECT_EQ(Files().Stat(platform::kCurrentDirectory, (t / "b.jhr").string(), true, &st), EACCES);
  EXPECT_EQ(Files().Stat(before, "b.jhr", true, &st), EACCES) << "the name alone";
  EXPECT_EQ(Files().Stat(before, "a.jdx", true, &st), 0);
  EXPECT_EQ(Files().StatOpen(jhr, &st), EACCES) << "a descriptor opened before the fault was armed";
  EXPECT_EQ(Files().Close(jhr), EACCES);

  faulty.FailOnPath("a.jhr", EACCES);
  int jdx = -1;
  ASSERT_EQ(Files().Open(before, "a.jdx", O_RDONLY, 0, &jdx), 0);
  // open returns the lowest free number, so a.jdx gets the one a.jhr had. Without that reuse the
  // next check would prove nothing; with it, a path left over from a.jhr would make StatOpen fail
  // with EACCES.
  ASSERT_EQ(jdx, jhr) << "the closed descriptor's number again";
  EXPECT_EQ(Files().StatOpen(jdx, &st), 0) << "a closed descriptor's path is forgotten";
  faulty.FailOnPath("", EACCES);
  EXPECT_EQ(Files().Stat(before, "a.jhr", true, &st), 0) << "disarmed";
  EXPECT_EQ(Files().Close(jdx), 0);
  EXPECT_EQ(Files().Close(before), 0);
}

}  // namespace
