/*
 * Checks reading, patching and extending files by name, where names match without regard to case
 * and take either slash. Results are numeric codes rather than errno values: 0 for success, 5
 * after lasting EACCES, 101 after ENOSPC, 3 for a missing directory. Calls also leave state
 * behind, which the tests read through LastFileResult() and DefaultOpenMode(). To see how an
 * operation goes about its work, a FaultyFileSystem is built after the files are laid out; it
 * counts the operation's calls, records its write sizes and fails chosen ones.
 */
#include "platform/shared_file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "common/faulty_file_system.h"
#include "platform/open_mode.h"

namespace {

namespace fs = std::filesystem;
using test_common::FaultyFileSystem;
using test_common::FsCall;
using test_common::Bytes;
using test_common::ReadFile;
using test_common::TempDir;
using test_common::WriteFile;

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  // The iterator's own descriptor is counted too. That does not matter as long as two results are
  // only compared with each other.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(ReadBytesAt, Cases) {
  TempDir t;
  WriteFile(t / "lastread", Bytes{1, 2, 3, 4});
  const std::string name = t.str() + "\\LASTREAD";
  std::uint8_t buf[2] = {0xAA, 0xBB};
  EXPECT_EQ(platform::ReadBytesAt(name, buf, 2, 2), 0);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[1], 4);
  buf[0] = buf[1] = 0xAA;
  EXPECT_EQ(platform::ReadBytesAt(name, buf, 2, 10), 0);  // past the end: buffer untouched
  EXPECT_EQ(buf[0], 0xAA);
  EXPECT_EQ(buf[1], 0xAA);
  // Reading a missing file has a code of its own, while reading past the end of an existing one
  // counts as success.
  EXPECT_EQ(platform::ReadBytesAt(t.str() + "\\NONE", buf, 2, 0), 8888);
  // Reads leave the default mode at read, deny none; the write test below finds it at read-write.
  EXPECT_EQ(platform::DefaultOpenMode(), platform::kOpenReadDenyNone);
}

TEST(WriteBytesAt, CreatesOrPatches) {
  TempDir t;
  const std::string name = t.str() + "\\LASTREAD";
  const std::uint8_t word[2] = {7, 8};
  ASSERT_EQ(platform::WriteBytesAt(name, word, 2, 4), 0);
  EXPECT_EQ(ReadFile(t / "lastread"), (Bytes{0, 0, 0, 0, 7, 8}));  // gap reads as zeros
  EXPECT_EQ(platform::DefaultOpenMode(), platform::kOpenReadWriteDenyNone);
  const std::uint8_t other[2] = {9, 9};
  ASSERT_EQ(platform::WriteBytesAt(name, other, 2, 0), 0);
  EXPECT_EQ(ReadFile(t / "lastread"), (Bytes{9, 9, 0, 0, 7, 8}));
  // A write creates a missing file but not a missing directory.
  EXPECT_EQ(platform::WriteBytesAt(t.str() + "\\NONE\\X", word, 2, 0), 3);
}

TEST(ExtendWithZeros, WritesInBlocksOf8000) {
  // before is the file's size at the start, writes the sizes of the writes in order, and after the
  // final size. Only the missing part is written: from 12000 to 20000 takes a single write of
  // 8000.
  struct Case { int before; std::int32_t size; std::vector<std::size_t> writes; std::int64_t after; };
  const Case cases[] = {
      {-1, 20000, {8000, 8000, 4000}, 20000},  // -1: no file
      {0, 20000, {8000, 8000, 4000}, 20000},
      {12000, 20000, {8000}, 20000},
      {0, 8000, {8000}, 8000},
      {0, 8001, {1, }, 8001},
      {-1, 0, {}, 0},
      {100, 50, {}, 100},          // never shortened
      {100, -5, {}, 100},          // a negative size writes nothing
      {-1, INT32_MIN, {}, 0},
  };
  for (const Case& c : cases) {
    TempDir t;
    // The old content is fives, so that the added zeros can be told from it.
    if (c.before >= 0) WriteFile(t / "lastread", Bytes(static_cast<std::size_t>(c.before), 5));
    FaultyFileSystem faulty;
    ASSERT_EQ(platform::ExtendWithZeros(t.str() + "/LastRead", c.size), 0) << c.size;
    std::vector<std::size_t> want = c.writes;
    if (c.size == 8001) want = {8000, 1};
    EXPECT_EQ(faulty.WriteSizes(), want) << c.before << " -> " << c.size;
    const Bytes got = ReadFile(t / "lastread");
    ASSERT_EQ(static_cast<std::int64_t>(got.size()), c.after) << c.size;
    // Only the added bytes are checked; a before of -1 is raised to 0, as there the whole file is
    // new.
    for (std::size_t i = static_cast<std::size_t>(std::max(c.before, 0)); i < got.size(); ++i)
      ASSERT_EQ(got[i], 0) << i;
  }
}

TEST(FileQueries, SizeAndExistence) {
  TempDir t;
  WriteFile(t / "empty", "");
  WriteFile(t / "four", "1234");
  WriteFile(t / ".hidden", "12");
  fs::create_directory(t / "dir");
  const std::string d = t.str() + "\\";
  // -1 tells a missing file from an empty one, which gives 0.
  EXPECT_EQ(platform::FileSizeByName(d + "NONE"), -1);
  EXPECT_EQ(platform::FileSizeByName(d + "EMPTY"), 0);
  EXPECT_EQ(platform::FileSizeByName(d + "FOUR"), 4);
  EXPECT_EQ(platform::FileSizeByName(d + ".HIDDEN"), 2);
  EXPECT_GE(platform::FileSizeByName(d + "DIR"), 0);  // any kind of entry
  EXPECT_TRUE(platform::FileExists(d + "FOUR"));
  EXPECT_TRUE(platform::FileExists(d + ".HIDDEN"));
  // Stricter than the size query above, which does answer for a directory.
  EXPECT_FALSE(platform::FileExists(d + "DIR"));
  EXPECT_FALSE(platform::FileExists(d + "NONE"));
}

// The ...In forms take names relative to an open directory, found as the
// path forms find them (without regard to case, through directory parts),
// and create new files in it under the lower-case name.
TEST(InAnOpenDirectory, NamesAreLookedUpInsideIt) {
  TempDir t;
  WriteFile(t / "LastRead", Bytes{1, 2, 3, 4});
  fs::create_directory(t / "Sub");
  WriteFile(t / "Sub" / "x.msg", "x");
  const int dir = ::open(t.str().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  EXPECT_TRUE(platform::FileExistsIn(dir, "LASTREAD"));
  EXPECT_TRUE(platform::FileExistsIn(dir, "SUB\\X.MSG"));
  EXPECT_FALSE(platform::FileExistsIn(dir, "SUB"));  // a directory is no file
  EXPECT_FALSE(platform::FileExistsIn(dir, "NONE"));
  platform::DirSearch search;
  ASSERT_EQ(search.FindFirstIn(dir, "sub/*.MSG", 0x21), 0);
  // The path comes back as spelled on disk, relative to dir and with its directory part, not as it
  // was asked for.
  EXPECT_EQ(search.Current().hostPath, "Sub/x.msg");

  std::uint8_t buf[2] = {0, 0};
  EXPECT_EQ(platform::ReadBytesAtIn(dir, "lastread", buf, 2, 2), 0);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(platform::ReadBytesAtIn(dir, "NONE", buf, 2, 0), 8888);
  const std::uint8_t word[2] = {7, 8};
  EXPECT_EQ(platform::WriteBytesAtIn(dir, "LASTREAD", word, 2, 0), 0);
  EXPECT_EQ(platform::ExtendWithZerosIn(dir, "LASTREAD", 6), 0);
  // From 1 2 3 4, the write at 0 gives 7 8 3 4, and extending to 6 adds two zeros.
  EXPECT_EQ(ReadFile(t / "LastRead"), (Bytes{7, 8, 3, 4, 0, 0}));
  EXPECT_EQ(platform::WriteBytesAtIn(dir, "SUB\\NEW", word, 2, 2), 0);
  EXPECT_EQ(ReadFile(t / "Sub" / "new"), (Bytes{0, 0, 7, 8}));
  EXPECT_EQ(platform::ExtendWithZerosIn(dir, "NONE\\X", 2), 3);
  ::close(dir);
}

TEST(RetryRule, AccessDeniedGivesUpAfter150Attempts) {
  TempDir t;
  WriteFile(t / "lastread", Bytes{1, 2});
  const std::string name = t.str() + "/LASTREAD";
  std::uint8_t buf[2];
  // calls includes the attempt that succeeds: 149 denials and one success make 150, one denial
  // makes 2. With 1000 denials the limit is reached first, and the result is 5.
  struct Case { FsCall kind; std::uint64_t denials; int want; std::uint64_t calls; };
  const Case cases[] = {
      {FsCall::kOpen, 1000, 5, 150},
      {FsCall::kOpen, 149, 0, 150},  // the 150th attempt succeeds
      {FsCall::kOpen, 1, 0, 2},
      {FsCall::kRead, 1000, 5, 150},
      {FsCall::kRead, 149, 0, 150},
  };
  for (const Case& c : cases) {
    FaultyFileSystem faulty;
    faulty.FailRange(1, c.denials, EACCES, c.kind);
    EXPECT_EQ(platform::ReadBytesAt(name, buf, 2, 0), c.want) << c.denials;
    EXPECT_EQ(faulty.Calls(c.kind), c.calls) << c.denials;
    EXPECT_EQ(platform::LastFileResult(), c.want);
  }
  // Writes: the same limit; other codes are not retried.
  {
    FaultyFileSystem faulty;
    faulty.FailAt(1, EACCES, FsCall::kWrite, /*sticky=*/true);
    EXPECT_EQ(platform::WriteBytesAt(name, buf, 2, 0), 5);
    EXPECT_EQ(faulty.Calls(FsCall::kWrite), 150u);
  }
  {
    FaultyFileSystem faulty;
    faulty.FailAt(1, ENOSPC, FsCall::kWrite, /*sticky=*/true);
    // A full disk is reported after a single write, as only a denial is worth trying again.
    EXPECT_EQ(platform::WriteBytesAt(name, buf, 2, 0), 101);
    EXPECT_EQ(faulty.Calls(FsCall::kWrite), 1u);
  }
}

TEST(RetryRule, ReadOnlyFileIsRefusedAfterTheRetries) {
  TempDir t;
  WriteFile(t / "lastread", Bytes{1, 2});
  // Mode bits hold back an ordinary user only; for root the writes below would go through.
  fs::permissions(t / "lastread", fs::perms::owner_write, fs::perm_options::remove);
  const std::uint8_t word[2] = {3, 4};
  EXPECT_EQ(platform::WriteBytesAt(t.str() + "/LASTREAD", word, 2, 0), 5);
  EXPECT_EQ(platform::ExtendWithZeros(t.str() + "/LASTREAD", 100), 5);
  EXPECT_EQ(ReadFile(t / "lastread"), (Bytes{1, 2}));
}

// Every call of every operation failed in turn: each returns a failure code,
// closes whatever it opened, and never damages what was on disk before.
TEST(CompleteOperations, EveryFailingCallClosesAndReports) {
  const int errors[] = {EIO, ENOSPC, EACCES};
  // wantAfter is the content once the change is complete. Left empty, it means that only the first
  // four bytes are held to.
  struct Op { const char* what; std::function<int(const std::string&)> run; Bytes wantAfter; };
  const std::uint8_t word[2] = {7, 8};
  std::uint8_t buf[2];
  const std::vector<Op> ops = {
      {"read", [&](const std::string& n) { return platform::ReadBytesAt(n, buf, 2, 2); }, {}},
      {"write", [&](const std::string& n) { return platform::WriteBytesAt(n, word, 2, 2); },
       {1, 2, 7, 8}},
      {"extend", [&](const std::string& n) { return platform::ExtendWithZeros(n, 9000); }, {}},
  };
  for (const Op& op : ops) {
    for (const int err : errors) {
      // n moves the fault one call further each round. The loop ends with the first round in which
      // n is beyond the calls made, so that the fault was not reached: with four calls, that is n
      // = 5.
      for (std::uint64_t n = 1;; ++n) {
        TempDir t;
        WriteFile(t / "lastread", Bytes{1, 2, 3, 4});
        const std::size_t fds = OpenDescriptors();
        FaultyFileSystem faulty;
        // EACCES strikes once, because a denial is retried and the operation may still succeed;
        // the other errors go on to the end.
        faulty.FailAt(n, err, FsCall::kAny, /*sticky=*/err != EACCES);
        const int rc = op.run(t.str() + "/LASTREAD");
        // Both counts are taken right after the operation, so nothing later in the round can add
        // to them.
        const std::uint64_t calls = faulty.Calls();
        const std::uint64_t injected = faulty.Injected();
        EXPECT_EQ(OpenDescriptors(), fds) << op.what << " call " << n;
        // A single EACCES may have been overcome by a retry, so a result of 0 is allowed there.
        if (injected > 0 && err != EACCES) {
          EXPECT_NE(rc, 0) << op.what << " call " << n;
        }
        // Untouched, or the whole change: never truncated or half-written.
        const Bytes after = ReadFile(t / "lastread");
        const Bytes before{1, 2, 3, 4};
        if (after != before) {
          if (op.wantAfter.empty()) {
            // An extension may stop part way: going from 4 to 9000 takes writes of 8000 and 996,
            // and if the second fails 8004 bytes can remain. The old four must still lead.
            EXPECT_GE(after.size(), 4u) << op.what << " call " << n;
            EXPECT_EQ(Bytes(after.begin(), after.begin() + 4), before) << op.what << " call " << n;
          } else {
            EXPECT_EQ(after, op.wantAfter) << op.what << " call " << n;
          }
        }
        if (n > calls) break;
      }
    }
  }
}

}  // namespace
