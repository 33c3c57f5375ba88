/*
 * Checks what file operations on DOS paths return as DOS codes and what they leave on disk. The
 * tests prepare files in a temporary directory, act through DosFile or EraseFile with names in
 * another case and with either separator, and then look at the host's files directly. One DosFile
 * serves for several opens in a row, each following a Close or a failed open.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "platform/dos_files.h"
#include "common/faulty_file_system.h"

namespace {

namespace fs = std::filesystem;
using platform::DosFile;
using test_common::ReadFileText;
using test_common::TempDir;
using test_common::WriteFile;

void MakeReadOnly(const fs::path& p) {
  fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// EIO is the one error tried both ways: 100 when reading, 101 when writing. A full disk or an
// exceeded quota gives 101 as well.
TEST(DosErrorFromErrno, Table) {
  struct Case { int err; bool writing; int want; };
  const Case cases[] = {
      {0, false, 0},          {ENOENT, false, 2},    {ENOTDIR, false, 3}, {EMFILE, false, 4},
      {ENFILE, false, 4},     {EACCES, false, 5},    {EPERM, false, 5},   {EROFS, true, 5},
      {EISDIR, false, 5},     {ETXTBSY, false, 5},   {EBADF, false, 6},   {EEXIST, true, 80},
      {ENOSPC, true, 101},    {EDQUOT, true, 101},   {EIO, false, 100},   {EIO, true, 101},
      {EINVAL, false, 31},    {ENAMETOOLONG, true, 31}, {ELOOP, false, 31},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::DosErrorFromErrno(c.err, c.writing), c.want) << c.err << " " << c.writing;
}

// The layer refuses these itself, so they hold also when the tests run as root.
TEST(ReadOnlyFile, RefusedForWritingTruncatingAndErasing) {
  TempDir t;
  WriteFile(t / "keep.msg", "original");
  MakeReadOnly(t / "keep.msg");
  const std::string name = t.str() + "\\KEEP.MSG";
  DosFile f;
  EXPECT_EQ(f.OpenExisting(name, platform::kOpenReadWriteDenyNone), 5);
  EXPECT_EQ(f.OpenExisting(name, platform::kOpenReadWriteCompat), 5);
  // Access code 1 is write-only, which a read-only file refuses just as it does read-write.
  EXPECT_EQ(f.OpenExisting(name, 0x01), 5);
  EXPECT_EQ(f.Create(name), 5);
  EXPECT_EQ(f.OpenOrCreate(name), 5);
  // That the entry exists counts before its being read-only, so the code is 80 and not 5.
  EXPECT_EQ(f.CreateNew(name), 80);
  EXPECT_EQ(platform::EraseFile(name), 5);
  EXPECT_EQ(ReadFileText(t / "keep.msg"), "original");
  ASSERT_EQ(f.OpenExisting(name, platform::kOpenReadDenyNone), 0);
  EXPECT_EQ(f.Write("x", 1), 5);  // a handle opened for reading
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(ReadFileText(t / "keep.msg"), "original");
}

// A directory answers 5, access denied, to opening, creating and erasing alike, and must still be
// there afterwards.
TEST(DosFile, DirectoriesAndSystemEntriesAreNotOpened) {
  TempDir t;
  fs::create_directory(t / "sub");
  DosFile f;
  EXPECT_EQ(f.OpenExisting(t.str() + "/SUB", platform::kOpenReadDenyNone), 5);
  EXPECT_EQ(f.Create(t.str() + "/SUB"), 5);
  EXPECT_EQ(platform::EraseFile(t.str() + "/SUB"), 5);
  EXPECT_TRUE(fs::is_directory(t / "sub"));
}

TEST(DosFile, CreateUsesLowerCaseOrTheExistingEntry) {
  TempDir t;
  WriteFile(t / "LastRead", "old contents");
  DosFile f;
  ASSERT_EQ(f.Create(t.str() + "\\2.MSG"), 0);
  ASSERT_EQ(f.Write("abc", 3), 0);
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(ReadFileText(t / "2.msg"), "abc");
  ASSERT_EQ(f.Create(t.str() + "\\LASTREAD"), 0);  // truncates the existing entry
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(test_common::ListDir(t.path()), (std::vector<std::string>{"2.msg", "LastRead"}));
  EXPECT_EQ(ReadFileText(t / "LastRead"), "");
  // Existence is judged without regard to case: "2.Msg" meets the "2.msg" made above, so no second
  // spelling appears beside it.
  EXPECT_EQ(f.CreateNew(t.str() + "\\2.Msg"), 80);
  EXPECT_EQ(f.Create(t.str() + "\\NONE\\2.MSG"), 3);
}

// Unlike Create, which empties an existing file, this leaves "12" in place; a missing file is made
// under its lower-case name.
TEST(DosFile, OpenOrCreateKeepsContents) {
  TempDir t;
  WriteFile(t / "lastread", "12");
  DosFile f;
  ASSERT_EQ(f.OpenOrCreate(t.str() + "/LASTREAD"), 0);
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(ReadFileText(t / "lastread"), "12");
  ASSERT_EQ(f.OpenOrCreate(t.str() + "/NEW"), 0);
  ASSERT_EQ(f.Close(), 0);
  EXPECT_TRUE(fs::exists(t / "new"));
}

TEST(DosFile, ReadWriteSeek) {
  TempDir t;
  WriteFile(t / "data", "0123456789");
  DosFile f;
  ASSERT_EQ(f.OpenExisting(t.str() + "/DATA", platform::kOpenReadWriteDenyNone), 0);
  ASSERT_EQ(f.Seek(4), 0);
  // Overwrites bytes 4 and 5 and leaves the position at 6, so the read that follows starts at
  // "6789".
  ASSERT_EQ(f.Write("ab", 2), 0);
  char buf[16] = {};
  std::size_t done = 0;
  // Asks for 16 bytes where 4 remain: a short read at the end of the file is no error, and the
  // count in done tells how much of the buffer is valid.
  ASSERT_EQ(f.Read(buf, sizeof buf, &done), 0);
  EXPECT_EQ(std::string(buf, done), "6789");
  std::int64_t size = 0;
  ASSERT_EQ(f.SeekEnd(&size), 0);
  EXPECT_EQ(size, 10);
  ASSERT_EQ(f.Close(), 0);
  // With the file already closed, a second Close and a Read both give 103 (file not open).
  EXPECT_EQ(f.Close(), 103);
  EXPECT_EQ(f.Read(buf, 1, &done), 103);
  EXPECT_EQ(ReadFileText(t / "data"), "0123ab6789");
  EXPECT_EQ(f.OpenExisting(t.str() + "/DATA", 0x03), 12);  // no such access code
}

TEST(DosFile, WriteFailuresMapToWriteCodes) {
  TempDir t;
  struct Case { int err; int want; };
  const Case cases[] = {{ENOSPC, 101}, {EIO, 101}, {EDQUOT, 101}, {EACCES, 5}};
  for (const Case& c : cases) {
    DosFile f;
    ASSERT_EQ(f.Create(t.str() + "/OUT"), 0);
    // Put in place after Create, and with its fault set for the first write, so the write alone
    // fails and the Close after it must still succeed. It goes at the end of each round, before
    // the next Create.
    test_common::FaultyFileSystem faulty;
    faulty.FailAt(1, c.err, test_common::FsCall::kWrite);
    EXPECT_EQ(f.Write("abc", 3), c.want) << c.err;
    EXPECT_EQ(f.Close(), 0);
  }
}

// The second erase finds the directory but no file and gives 2; a missing directory gives 3.
TEST(EraseFile, RemovesAnyCaseAndReportsMissing) {
  TempDir t;
  WriteFile(t / "msg.7", "x");
  EXPECT_EQ(platform::EraseFile(t.str() + "\\MSG.7"), 0);
  EXPECT_FALSE(fs::exists(t / "msg.7"));
  EXPECT_EQ(platform::EraseFile(t.str() + "\\MSG.7"), 2);
  EXPECT_EQ(platform::EraseFile(t.str() + "\\NONE\\MSG.7"), 3);
}

}  // namespace
