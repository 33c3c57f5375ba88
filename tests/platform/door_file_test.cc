// Opening a notification never follows a final link, never blocks and
// never reads a file another process is still writing; erasing it never
// takes a file other than the one that was read.

#include "platform/door_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "common/file_util.h"
#include "common/forwarding_file_system.h"
#include "common/held_open_writer.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::DoorFileState;
using test_common::TempDir;
using test_common::WriteFile;

/// A file system that keeps no change time of its own (a FUSE daemon may
/// report none, FAT keeps none): the modification time is then all that
/// tells a rewrite of the same size.
class NoChangeTime final : public test_common::InstalledFileSystem {
 public:
  int Stat(int d, const std::string& p, bool f, platform::FileStat* st) override {
    const int err = InstalledFileSystem::Stat(d, p, f, st);
    st->changedNs = 0;
    return err;
  }
  int StatOpen(int fd, platform::FileStat* st) override {
    const int err = InstalledFileSystem::StatOpen(fd, st);
    st->changedNs = 0;
    return err;
  }
};

class DoorFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::open(t_.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_, 0);
  }
  void TearDown() override { ::close(dir_); }

  DoorFileState Open(const std::string& name, platform::DosFile* file, platform::FileStat* id) {
    DoorFileState state = DoorFileState::kReadable;
    EXPECT_EQ(platform::OpenDoorFile(dir_, name, file, id, &state), 0) << name;
    return state;
  }

  TempDir t_;
  int dir_ = -1;
};

TEST_F(DoorFile, WhatIsNoNotificationIsNeitherFollowedNorOpened) {
  WriteFile(t_ / "secret", "123456Secret\r\n");
  ASSERT_EQ(::chmod((t_ / "secret").c_str(), 0600), 0);
  fs::create_symlink("secret", t_ / "MSG.1");
  ASSERT_EQ(::mkfifo((t_ / "MSG.2").c_str(), 0644), 0);  // no writer: a blocking open would wait forever
  fs::create_directory(t_ / "MSG.3");
  struct Case {
    const char* name;
    DoorFileState want;
  };
  for (const Case& c : {Case{"MSG.1", DoorFileState::kLink}, Case{"MSG.2", DoorFileState::kNotRegular},
                        Case{"MSG.3", DoorFileState::kNotRegular}}) {
    platform::DosFile file;
    platform::FileStat id;
    EXPECT_EQ(Open(c.name, &file, &id), c.want) << c.name;
    EXPECT_FALSE(file.IsOpen()) << c.name;
  }
}

// The door writes its notification line by line and holds it open while it
// does: no read then, and the writer is not kept waiting for long.
TEST_F(DoorFile, AFileAnotherProcessHasOpenForWritingIsNotRead) {
  WriteFile(t_ / "MSG.1", "123456Half Written\r\nx\r\n");
  test_common::HeldOpenWriter writer((t_ / "MSG.1").string(), "y\r\nz\r\nthe fifth line\r\n");
  ASSERT_TRUE(writer.Holding());
  {
    platform::DosFile file;
    platform::FileStat id;
    EXPECT_EQ(Open("MSG.1", &file, &id), DoorFileState::kBeingWritten);
    EXPECT_FALSE(file.IsOpen());
  }
  ASSERT_TRUE(writer.Finish());
  platform::DosFile file;
  platform::FileStat id;
  EXPECT_EQ(Open("MSG.1", &file, &id), DoorFileState::kReadable) << "the writer has closed it";
  EXPECT_TRUE(file.IsOpen());
}

TEST_F(DoorFile, EraseTakesOnlyTheFileThatWasRead) {
  struct Case {
    const char* what;
    void (*change)(const fs::path&);
    bool changed;
    int result;
    bool erased;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, false, 0, true},
      {"a line added", [](const fs::path& p) { test_common::AppendFile(p, "more\r\n"); }, true, 0, false},
      {"replaced by another file",
       [](const fs::path& p) {
         WriteFile(p.string() + ".new", "123456Other\r\n");
         fs::rename(p.string() + ".new", p);
       },
       true, 0, false},
      // The same length, other bytes, written over in place once the clock
      // has moved on (its stamps are coarse): only the time tells.
      {"rewritten in place, same length",
       [](const fs::path& p) {
         ::usleep(20000);
         const std::string again = "123456Read Anew\r\nx\r\ny\r\nz\r\ntext\r\n";
         const int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, again.data(), again.size(), 0), static_cast<ssize_t>(again.size()));
         ::close(fd);
       },
       true, 0, false},
      // Another player's text of the same size written in place, its
      // modification time set back (touch -d): only the change time shows it.
      {"rewritten in place, its time set back",
       [](const fs::path& p) {
         struct stat before {};
         ::stat(p.c_str(), &before);
         ::usleep(20000);  // past the clock tick the change time is taken from
         std::FILE* f = std::fopen(p.c_str(), "r+b");
         std::fputs("123456Read Twice\r\nx\r\ny\r\nz\r\ntex\r\n", f);
         std::fclose(f);
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
       },
       true, 0, false},
      {"made read-only since",
       [](const fs::path& p) {
         ::usleep(20000);
         ::chmod(p.c_str(), 0444);
       },
       true, 0, false},
      {"read-only when read", nullptr, false, 5, false},
      {"gone", [](const fs::path& p) { fs::remove(p); }, false, 2, false},
  };
  for (const bool changeTimeKept : {true, false}) {
    std::optional<NoChangeTime> noChangeTime;
    if (!changeTimeKept) noChangeTime.emplace();
    for (const Case& c : cases) {
      // What only the change time shows cannot be seen without it.
      const std::string what = c.what;
      if (!changeTimeKept && (what == "rewritten in place, its time set back" || what == "made read-only since"))
        continue;
      SCOPED_TRACE(changeTimeKept ? "change time kept" : "no change time");
      const fs::path p = t_ / "MSG.1";
      WriteFile(p, "123456Read Once\r\nx\r\ny\r\nz\r\ntext\r\n");
      if (c.change == nullptr) ::chmod(p.c_str(), 0444);
      platform::FileStat id;
      {
        platform::DosFile file;
        ASSERT_EQ(Open("MSG.1", &file, &id), DoorFileState::kReadable);
      }
      if (c.change != nullptr) c.change(p);
      bool changed = false;
      EXPECT_EQ(platform::EraseDoorFileIfUnchanged(dir_, "MSG.1", id, &changed), c.result) << c.what;
      EXPECT_EQ(changed, c.changed) << c.what;
      EXPECT_EQ(!fs::exists(p), c.erased || std::string(c.what) == "gone") << c.what;
      if (fs::exists(p)) {
        ::chmod(p.c_str(), 0644);
        fs::remove(p);
      }
    }
  }
}

}  // namespace
