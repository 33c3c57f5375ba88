// Reads and writes at an offset through the seam, on real files, and what
// of such a write lasts a power cut.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/file_util.h"
#include "common/power_cut_file_system.h"
#include "common/temp_dir.h"
#include "platform/context.h"
#include "platform/file_system.h"

namespace {

namespace fs = std::filesystem;
using platform::Files;
using test_common::TempDir;

int Open(const fs::path& p, int flags) {
  int fd = -1;
  // A failed open is recorded but does not stop the test, and the caller then gets -1.
  EXPECT_EQ(Files().Open(platform::kCurrentDirectory, p.string(), flags, 0644, &fd), 0);
  return fd;
}

std::string ReadAt(int fd, std::size_t count, std::int64_t offset) {
  // The '?' filling and the 99 are there to be overwritten. If ReadAt left done alone, the resize
  // would make a 99-byte string that matches no expected value.
  std::string buf(count, '?');
  std::size_t done = 99;
  EXPECT_EQ(Files().ReadAt(fd, buf.data(), count, offset, &done), 0);
  buf.resize(done);
  return buf;
}

TEST(PositionalIo, WritesPastTheEndAndReadsAtOffsetsLeavingTheDescriptorsOffset) {
  TempDir t;
  const int fd = Open(t / "base.jdt", O_RDWR | O_CREAT | O_EXCL);
  std::size_t done = 0;
  ASSERT_EQ(Files().Write(fd, "head", 4, &done), 0);
  ASSERT_EQ(Files().WriteAt(fd, "tail", 4, 10, &done), 0);  // six bytes past the end
  EXPECT_EQ(done, 4u);
  ASSERT_EQ(Files().WriteAt(fd, "ER", 2, 1, &done), 0);  // over bytes already there
  // The file is now 14 bytes: "hERd!" in 0-4, zeros in 5-9 where nothing was written, and "tail"
  // in 10-13.
  ASSERT_EQ(Files().Write(fd, "!", 1, &done), 0);        // where "head" ended, not after "tail"

  struct Case { std::int64_t offset; std::size_t count; std::string want; };
  // The expected strings with zeros in them carry an explicit length, since a plain literal would
  // end at its first zero byte.
  const Case cases[] = {
      {0, 14, std::string("hERd!\0\0\0\0\0tail", 14)},
      {3, 3, std::string("d!\0", 3)},
      {12, 10, "il"},  // the end cuts the read short
      {14, 4, ""},     // at the end
      {1000, 4, ""},   // far past it
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAt(fd, c.count, c.offset), c.want) << c.offset << "+" << c.count;
  char next = 0;
  // The ReadAt calls above must not have moved the offset either: this read gets the zero at 5.
  ASSERT_EQ(Files().Read(fd, &next, 1, &done), 0);
  EXPECT_EQ(std::string(&next, done), std::string(1, '\0')) << "the descriptor's offset is 5, after the '!'";
  EXPECT_EQ(Files().Close(fd), 0);
  EXPECT_EQ(test_common::ReadFileText(t / "base.jdt"), std::string("hERd!\0\0\0\0\0tail", 14));
}

TEST(PositionalIo, AWriteAtAnOffsetLastsACutOnlyFromTheFilesNextSync) {
  TempDir t;
  fs::create_directory(t / "base");
  test_common::WriteFile(t / "base" / "base.jdx", "0123");
  test_common::PowerCutFileSystem sim({t / "base"}, t / "shadow");
  const int fd = Open(t / "base" / "base.jdx", O_RDWR);
  std::size_t done = 0;
  ASSERT_EQ(Files().WriteAt(fd, "xy", 2, 6, &done), 0);
  ASSERT_EQ(Files().WriteAt(fd, "A", 1, 0, &done), 0);
  // Copied out before the sync, so that it keeps what a cut at this point would have left.
  const std::string before = sim.DurableStates().back().dirs[0].at("base.jdx").bytes;
  ASSERT_EQ(Files().Sync(fd), 0);
  const auto& last = sim.DurableStates().back();
  EXPECT_EQ(before, "0123") << "nothing of the writes lasts before the sync";
  // The write at 6 began two bytes past the end of "0123", so bytes 4 and 5 read as zeros; 'A'
  // replaced byte 0.
  EXPECT_EQ(last.dirs[0].at("base.jdx").bytes, std::string("A123\0\0xy", 8));
  EXPECT_EQ(last.afterCall, 4u) << "the open, both writes and the sync each count as a call";
  EXPECT_EQ(Files().Close(fd), 0);
}

}  // namespace
