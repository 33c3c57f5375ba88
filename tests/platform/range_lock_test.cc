// Byte-range locks through the seam, against a real second process: the
// lock a message base's writers take on its header file, beside peers that
// take the process kind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "platform/context.h"
#include "platform/file_system.h"

namespace {

namespace fs = std::filesystem;
using platform::Files;
using test_common::TempDir;
using Kind = platform::FileSystem::RangeLockKind;
using Request = platform::FileSystem::LockRequest;

constexpr const char* KindName(Kind k) { return k == Kind::kProcess ? "process" : "open file"; }

int OpenRw(const fs::path& p) {
  int fd = -1;
  EXPECT_EQ(Files().Open(platform::kCurrentDirectory, p.string(), O_RDWR, 0, &fd), 0);
  return fd;
}

/// A child process that holds a lock on a range of a file. Told to, it
/// writes a marker file and then gives the range back; it ends when the
/// object goes.
class RangeHolder {
 public:
  RangeHolder(const fs::path& file, Kind kind, bool exclusive, std::int64_t start, std::int64_t length,
              fs::path marker = {}) {
    if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toParent_[0]);
      ::close(toChild_[1]);
      int fd = -1;
      char held = Files().Open(platform::kCurrentDirectory, file.string(), O_RDWR, 0, &fd) == 0 &&
                          Files().LockRange(fd, kind, exclusive, start, length, Request::kTry) == 0
                      ? '1'
                      : '0';
      if (::write(toParent_[1], &held, 1) != 1) ::_exit(1);
      char order = 0;
      if (::read(toChild_[0], &order, 1) == 1) {
        ::usleep(100 * 1000);  // so that the parent is waiting by now
        test_common::WriteFile(marker, "released");
        (void)Files().LockRange(fd, kind, exclusive, start, length, Request::kRelease);
        (void)::read(toChild_[0], &order, 1);  // alive, holding the file open, till the end
      }
      ::_exit(0);
    }
    ::close(toParent_[1]);
    ::close(toChild_[0]);
    char held = 0;
    held_ = ::read(toParent_[0], &held, 1) == 1 && held == '1';
  }
  ~RangeHolder() {
    ::close(toChild_[1]);
    ::close(toParent_[0]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  RangeHolder(const RangeHolder&) = delete;
  RangeHolder& operator=(const RangeHolder&) = delete;

  bool Held() const { return held_; }
  /// Has the child write its marker and give the range back.
  void Release() { ASSERT_EQ(::write(toChild_[1], "r", 1), 1); }

 private:
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST(RangeLock, AnotherProcessesRangeConflictsWhereItOverlapsAndOnlyThere) {
  struct Case {
    Kind holder, trier;
    bool holderExclusive, trierExclusive;
    int overlapping;  // what a try on a range that overlaps the held one gets
  };
  const Case cases[] = {
      {Kind::kProcess, Kind::kProcess, true, true, EAGAIN},
      {Kind::kOpenFile, Kind::kOpenFile, true, true, EAGAIN},
      {Kind::kProcess, Kind::kOpenFile, true, true, EAGAIN},  // ours beside a peer's
      {Kind::kOpenFile, Kind::kProcess, true, true, EAGAIN},
      {Kind::kOpenFile, Kind::kOpenFile, false, true, EAGAIN},
      {Kind::kOpenFile, Kind::kProcess, true, false, EAGAIN},
      {Kind::kProcess, Kind::kOpenFile, false, false, 0},  // readers share
  };
  // The holder has bytes 10-19; a length of 0 runs to the end.
  struct Range { std::int64_t start, length; bool overlaps; };
  const Range ranges[] = {{19, 5, true}, {0, 11, true}, {0, 0, true}, {20, 5, false}, {0, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(KindName(c.holder)) + (c.holderExclusive ? " exclusive" : " shared") + " held, " +
                 KindName(c.trier) + (c.trierExclusive ? " exclusive" : " shared") + " tried");
    TempDir t;
    test_common::WriteFile(t / "base.jhr", std::string(32, 'h'));
    RangeHolder holder(t / "base.jhr", c.holder, c.holderExclusive, 10, 10);
    ASSERT_TRUE(holder.Held());
    const int fd = OpenRw(t / "base.jhr");
    for (const Range& r : ranges) {
      const int got = Files().LockRange(fd, c.trier, c.trierExclusive, r.start, r.length, Request::kTry);
      EXPECT_EQ(got, r.overlaps ? c.overlapping : 0) << r.start << "+" << r.length;
      if (got == 0) {
        EXPECT_EQ(Files().LockRange(fd, c.trier, c.trierExclusive, r.start, r.length, Request::kRelease), 0);
      }
    }
    EXPECT_EQ(Files().Close(fd), 0);
  }
}

TEST(RangeLock, TwoOpensInOneProcessConflictOnlyAsOpenFileLocks) {
  for (const auto& [kind, second] : {std::pair{Kind::kOpenFile, EAGAIN}, std::pair{Kind::kProcess, 0}}) {
    SCOPED_TRACE(KindName(kind));
    TempDir t;
    test_common::WriteFile(t / "base.jhr", "h");
    const int first = OpenRw(t / "base.jhr");
    const int other = OpenRw(t / "base.jhr");
    ASSERT_EQ(Files().LockRange(first, kind, true, 0, 1, Request::kTry), 0);
    EXPECT_EQ(Files().LockRange(other, kind, true, 0, 1, Request::kTry), second);
    ASSERT_EQ(Files().LockRange(first, kind, true, 0, 1, Request::kRelease), 0);
    EXPECT_EQ(Files().LockRange(other, kind, true, 0, 1, Request::kTry), 0) << "once the first gave it back";
    EXPECT_EQ(Files().Close(first), 0);
    EXPECT_EQ(Files().Close(other), 0);
  }
}

TEST(RangeLock, AWaitEndsOnceTheHolderGivesTheRangeBack) {
  for (Kind kind : {Kind::kProcess, Kind::kOpenFile}) {
    SCOPED_TRACE(KindName(kind));
    TempDir t;
    test_common::WriteFile(t / "base.jhr", "h");
    RangeHolder holder(t / "base.jhr", kind, true, 0, 1, t / "released");
    ASSERT_TRUE(holder.Held());
    const int fd = OpenRw(t / "base.jhr");
    holder.Release();
    ASSERT_EQ(Files().LockRange(fd, kind, true, 0, 1, Request::kWait), 0);
    EXPECT_TRUE(fs::exists(t / "released")) << "taken before the holder gave it back";
    EXPECT_EQ(Files().Close(fd), 0);
  }
}

}  // namespace
