// The run log under faults: a log that exists is never emptied, whatever
// made its first open fail.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "driver/run_log.h"
#include "common/faulty_file_system.h"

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

}  // namespace
