// A notice that fails for a cause without a DOS twin (code 31, "general
// failure") is told with that cause in words, on the screen and in the
// log; its notification stays for the next run, which delivers it.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/faulty_file_system.h"
#include "common/fixed_clock.h"
#include "files.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

using test_common::FsCall;

struct Cause {
  const char* name;
  int err;
  const char* line;  // the warning, as the screen and the log show it
};

class UnnamedCause : public ::testing::TestWithParam<Cause> {};

TEST_P(UnnamedCause, IsToldInWordsAndTheNotificationWaits) {
  const Cause& c = GetParam();
  test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
  TempDir root;
  fs::create_directory(root / "door");
  fs::create_directory(root / "mail");
  WriteFile(root / "door/MSG.1", "123456Sam\r\nx\r\ny\r\nz\r\nyour move\r\n");
  InProcessRun run;
  {
    // The sync that makes the group's notices durable, in the e-mail area.
    test_common::FaultyFileSystem faulty;
    faulty.FailOnPath("mail", c.err, FsCall::kSyncFileSystem);
    run = RunWordpostIn(root.path());
    ASSERT_GT(faulty.Injected(), 0u) << "the fault never struck";
  }
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.console.find(c.line), std::string::npos) << run.console;
  EXPECT_NE(ReadFile(root / "wordpost.log").find(c.line), std::string::npos);
  EXPECT_TRUE(fs::exists(root / "door/MSG.1"));
  EXPECT_TRUE(Snapshot(root / "mail").empty()) << "the notice was not taken back";

  EXPECT_EQ(RunWordpostIn(root.path()).exitCode, 0);
  EXPECT_FALSE(fs::exists(root / "door/MSG.1"));
  EXPECT_EQ(Snapshot(root / "mail").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UnnamedCause,
    ::testing::Values(
        Cause{"Busy", EBUSY,
              "Message to Sam not written (error 31: device or resource busy), MSG.1 kept for the next run"},
        Cause{"Stale", ESTALE,
              "Message to Sam not written (error 31: stale file handle), MSG.1 kept for the next run"}),
    [](const ::testing::TestParamInfo<Cause>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
