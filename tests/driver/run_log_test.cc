// The run log under faults: a log that exists is never emptied, whatever
// made its first open fail; a new log begins with its header whichever of
// the runs started at once creates it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "driver/run_log.h"
#include "common/child_process.h"
#include "common/faulty_file_system.h"
#include "common/forwarding_file_system.h"

namespace {

TEST(RunLog, ExistingLogSurvivesAFailedFirstOpen) {
  test_common::TempDir dir;
  std::string log = (dir / "wordpost.log").string();
  test_common::WriteFile(log, "earlier runs\r\n");
  int devnull = ::open("/dev/null", O_WRONLY);
  platform::Console console(devnull, platform::ConsoleMode::kPlain);

  for (int err : {EIO, EMFILE, EACCES}) {
    SCOPED_TRACE(err);
    driver::RunLog runLog(log);
    {
      test_common::FaultyFileSystem faulty;
      faulty.FailAt(1, err, test_common::FsCall::kOpen);
      ASSERT_FALSE(runLog.CanOpenFile());
    }
    // The fault has passed: the log is found usable and kept as it is.
    EXPECT_EQ(runLog.CreateRunLog(console), 0);
    EXPECT_EQ(test_common::ReadFileText(log), "earlier runs\r\n");
  }

  // Read-only: the open error (access denied) ends the run, nothing changes.
  std::filesystem::permissions(log, std::filesystem::perms::owner_read);
  driver::RunLog readOnly(log);
  EXPECT_FALSE(readOnly.CanOpenFile());
  EXPECT_EQ(readOnly.CreateRunLog(console), 5);
  EXPECT_EQ(test_common::ReadFileText(log), "earlier runs\r\n");
  ::close(devnull);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Another run (the real program, its parameters wrong: it logs and ends at
// once) starts at every call this run makes to create and open the log:
// it finds no log, and creates it, or the whole header. Either way the log
// begins with the header block, holds it once, and holds both runs' lines.
// With unnamed files, with temp names linked into place, and where there
// are no links either (FAT): renamed without replacing.
TEST(RunLog, ANewLogBeginsWithItsHeaderWhicheverRunCreatesIt) {
  const std::string header = " \r\n\xFE\xFE\xFE Lexigrid Vantor - Version 1.10 - Log File\r\n";
  int devnull = ::open("/dev/null", O_WRONLY);
  platform::Console console(devnull, platform::ConsoleMode::kPlain);
  for (const char* kind : {"unnamed files", "temp names", "no links"}) {
    SCOPED_TRACE(kind);
    test_common::NoUnnamedFileSystem noUnnamed(platform::RealFileSystem());
    // n 0: no other run, to count this one's calls.
    std::uint64_t calls = 0;
    for (std::uint64_t n = 0; n <= calls + 1; ++n) {
      SCOPED_TRACE("the other run at call " + std::to_string(n));
      test_common::TempDir dir;
      const std::string log = (dir / "wordpost.log").string();
      driver::RunLog runLog(log);
      bool other = false;
      {
        std::unique_ptr<test_common::NoLinksFileSystem> noLinks;
        if (std::string(kind) == "no links") noLinks = std::make_unique<test_common::NoLinksFileSystem>();
        platform::FileSystem& base = noLinks ? static_cast<platform::FileSystem&>(*noLinks)
                                     : std::string(kind) == "temp names" ? noUnnamed
                                                                         : platform::RealFileSystem();
        test_common::FaultyFileSystem seam(base);
        seam.OnCall([&](std::uint64_t call, test_common::FsCall) {
          if (call != n) return;
          other = true;
          const test_common::ChildResult other = test_common::RunChild(
              test_common::BinPath("wordpost_testhost"), {}, dir.str(),
              {"/dev/null", {{"WORDPOST_TEST_CLOCK", "2026-03-05 07:08:09"}, {"WORDPOST_TEST_CONSOLE", "plain"}}, {}});
          EXPECT_EQ(other.exitCode, 1) << other.out << other.err;
        });
        if (!runLog.CanOpenFile()) ASSERT_EQ(runLog.CreateRunLog(console), 0);
        ASSERT_EQ(runLog.OpenRunLog(console), 0);
        ASSERT_EQ(runLog.LogFinished(), 0);
        if (n == 0) calls = seam.Calls();
      }
      const std::string text = test_common::ReadFileText(log);
      EXPECT_EQ(text.compare(0, header.size(), header), 0) << text;
      EXPECT_EQ(Count(text, "Log File\r\n"), 1u) << text;
      EXPECT_EQ(Count(text, "Started!\r\n"), other ? 2u : 1u) << text;
      EXPECT_EQ(Count(text, "Halted!\r\n"), other ? 1u : 0u) << text;
      EXPECT_EQ(Count(text, "Finished!\r\n"), 1u) << text;
      for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "wordpost.log") << "left beside the log";
      if (::testing::Test::HasFailure()) break;
    }
  }
  ::close(devnull);
}

}  // namespace
